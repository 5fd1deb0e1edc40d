#include "shared-signin/src/signout.hpp"

#include <glib.h>

#include <cstdlib>
#include <string_view>

#include "shared-signin/src/signin_dir.hpp"
#include "src/common/unicode_space.hpp"

namespace velto::signin {

bool shared_signin_enabled() {
  const char* value = std::getenv("VELTO_SHARED_SIGNIN");
  if (!value) return true;
  std::string_view text(value);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return true;
  return trim_unicode_space(text) != "0";
}

std::expected<bool, signout_failure> sign_out_shared_record(signin_store& store) {
  auto lock = take_device_lock(store.dir, store.lock_wait);
  if (!lock) return std::unexpected(signout_failure::busy);
  auto record = load_shared_record(store);
  if (!record) return std::unexpected(signout_failure::no_vault);
  if (*record) send_logout(*store.client, (*record)->refresh_token);
  if (!vault_delete(store.ids)) return std::unexpected(signout_failure::no_vault);
  raise_signed_out_at(store.dir);
  return record->has_value();
}

}  // namespace velto::signin
