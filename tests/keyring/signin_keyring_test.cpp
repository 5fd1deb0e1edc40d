// The keyring entry against a real Secret Service (gnome-keyring in a private D-Bus session). One entry
// per session: these tests share a lock in ctest and clean up the entry they touch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/store.hpp"
#include "src/main/signin_settings.hpp"

namespace velto::signin {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string lookup_command() {
  return "secret-tool lookup service " + vault_entry_ids().service + " account shared 2>/dev/null";
}

// How many items answer to our two attributes, whoever wrote them.
int entry_count() {
  std::string out =
      run("secret-tool search --all service " + vault_entry_ids().service + " account shared 2>&1");
  int count = 0;
  for (std::size_t at = out.find("\nlabel = "); at != std::string::npos; at = out.find("\nlabel = ", at + 1))
    ++count;
  if (out.starts_with("label = ")) ++count;
  return count;
}

const std::string record_a = R"({"v":1,"user_id":"alice","refresh_token":"aaaaaaaaaaaaaaaa","updated_at":1})";
const std::string record_b = R"({"v":1,"user_id":"bob","refresh_token":"bbbbbbbbbbbbbbbb","updated_at":2})";

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault_delete(vault_entry_ids())); }
  void TearDown() override { (void)vault_delete(vault_entry_ids()); }
};

TEST_F(Keyring, WriteReplaceReadDelete) {
  auto ids = vault_entry_ids();
  EXPECT_EQ(ids.service, "test.velto.desktop.signin");
  EXPECT_EQ(ids.account, "shared");
  auto store = make_signin_store("/nonexistent");

  auto empty = load_shared_record(store);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(*empty);

  ASSERT_TRUE(vault_write(ids, record_a));
  auto a = load_shared_record(store);
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->user_id, "alice");
  EXPECT_EQ(run(lookup_command()), record_a);  // what the other apps find

  ASSERT_TRUE(vault_write(ids, record_b));
  auto b = load_shared_record(store);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->user_id, "bob");
  EXPECT_EQ((*b)->updated_at, 2);
  EXPECT_EQ(entry_count(), 1);

  ASSERT_TRUE(vault_delete(ids));
  auto gone = load_shared_record(store);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_TRUE(vault_delete(ids));  // nothing there: still success
}

// The library holds no names of its own: another contract given to it is another entry, found by its
// own attributes, and the app's entry is not touched.
TEST_F(Keyring, AnotherContractIsAnotherEntry) {
  signin::vault_ids other = vault_entry_ids();
  other.service = "test.velto.desktop.signin.other-app";
  other.account_attribute = "user";
  other.label = "Another platform's sign-in";
  (void)vault_delete(other);
  ASSERT_TRUE(vault_write(other, record_b));
  auto mine = vault_read(vault_entry_ids());
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_FALSE(*mine);
  EXPECT_EQ(run("secret-tool lookup service " + other.service + " user shared 2>/dev/null"), record_b);
  auto theirs = vault_read(other);
  ASSERT_TRUE(theirs && *theirs);
  EXPECT_EQ(**theirs, record_b);
  EXPECT_TRUE(vault_delete(other));
  EXPECT_EQ(run("secret-tool lookup service " + other.service + " user shared 2>/dev/null"), "");
}

TEST_F(Keyring, ForeignTextLoadsAsNoneAndIsReplaced) {
  // Another client's entry: same two attributes, a text that is no record.
  run("printf 'not a record' | secret-tool store --label=other service " + vault_entry_ids().service +
      " account shared");
  ASSERT_EQ(run(lookup_command()), "not a record");
  auto store = make_signin_store("/nonexistent");
  auto loaded = load_shared_record(store);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(*loaded);

  ASSERT_TRUE(vault_write(store.ids, record_a));
  EXPECT_EQ(run(lookup_command()), record_a);
  EXPECT_EQ(entry_count(), 1);
}

// A keyring that cannot answer: loading, writing and deleting each fail, none waits for it.
void expect_every_call_fails_at_once() {
  auto started = std::chrono::steady_clock::now();
  auto store = make_signin_store("/nonexistent");
  auto loaded = load_shared_record(store);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(vault_write(store.ids, record_b));
  EXPECT_FALSE(vault_delete(store.ids));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// Runs only with DBUS_SESSION_BUS_ADDRESS pointing nowhere (its own ctest entry).
TEST(KeyringUnreachable, EveryCallFailsAtOnce) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || std::string(bus) != "unix:path=/nonexistent") GTEST_SKIP() << "needs an unreachable bus";
  expect_every_call_fails_at_once();
}

// Lock the keyring: each runs only in a keyring of its own (tests/support/private-keyring, one ctest
// entry each), never in the session that the other tests share; no display, so a prompt would fail.
void lock_login_collection() {
  std::string lock = run(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" 2>&1");
  ASSERT_NE(lock.find("collection/login"), std::string::npos) << lock;
}

TEST(KeyringLocked, LockedEntryIsAFailureNeverNone) {
  if (!std::getenv("VELTO_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a keyring of its own";
  ASSERT_TRUE(vault_write(vault_entry_ids(), record_a));
  lock_login_collection();
  expect_every_call_fails_at_once();
}

TEST(KeyringLocked, LockedEmptyCollectionIsAFailureToo) {
  if (!std::getenv("VELTO_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a keyring of its own";
  ASSERT_TRUE(vault_write(vault_entry_ids(), record_a));  // makes sure the login collection exists
  ASSERT_TRUE(vault_delete(vault_entry_ids()));
  lock_login_collection();
  expect_every_call_fails_at_once();
}

}  // namespace
}  // namespace velto::signin
