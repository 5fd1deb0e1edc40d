#include "shared-signin/src/store.hpp"

#include "shared-signin/src/signin_dir.hpp"

namespace velto::signin {

signin_store make_signin_store(std::optional<endpoint_override> test_endpoint) {
  return make_signin_store(signin_dir(), std::move(test_endpoint));
}

signin_store make_signin_store(std::string dir, std::optional<endpoint_override> test_endpoint) {
  return signin_store{vault_entry_ids(), std::move(dir), device_lock_wait,
                      std::make_unique<signin_http_client>(std::move(test_endpoint))};
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const signin_store& store) {
  auto text = vault_read(store.ids);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>{};
  return read_shared_record(**text);
}

}  // namespace velto::signin
