// What the keyring tests of the sign-in share: a fresh sign-in folder, sharing on, and the session's
// one keyring entry emptied before and after, with a look at what it holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/record.hpp"
#include "src/main/signin_settings.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/https_server.hpp"

namespace velto::test {

class signin_keyring_test : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("velto-signin");
    dir = root + "/signin";
    setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);
    unsetenv("VELTO_SHARED_SIGNIN");
    ASSERT_TRUE(signin::vault_delete(vault_entry_ids()));
  }
  void TearDown() override {
    (void)signin::vault_delete(vault_entry_ids());
    std::filesystem::remove_all(root);
  }

  // The record stored now, when there is a valid one.
  static std::optional<signin::SharedRecord> stored() {
    auto text = signin::vault_read(vault_entry_ids());
    if (!text || !*text) return std::nullopt;
    return signin::read_shared_record(**text);
  }

  environment_guard guard{"VELTO_SIGNIN_DIR", "VELTO_SHARED_SIGNIN"};
  std::string root, dir;
};

}  // namespace velto::test
