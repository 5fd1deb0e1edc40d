#include "shared-signin/src/store.hpp"

namespace velto::signin {

signin_store open_signin_store(const platform_settings& platform, std::string dir,
                               std::optional<endpoint_override> test_endpoint) {
  return signin_store{platform.vault, platform.panel_host, std::move(dir), device_lock_wait,
                      std::make_unique<signin_http_client>(platform.panel_host, std::move(test_endpoint))};
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const signin_store& store) {
  auto text = vault_read(store.ids);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>{};
  return read_shared_record(**text);
}

}  // namespace velto::signin
