/*
 * Follows the access rules from their source to their use: the permission manifest made from the
 * app's own commands, the table that joins it with the framework's areas, the grant built from
 * that table and three hosts, and `admit`, which looks a call up in the grant. The early tests pin
 * names and counts that the later ones build on, such as 112 permissions for 56 commands. Most
 * grant tests share one grant built from the shipped hosts, while the tests of bad hosts, a
 * missing permission and other hosts build their own.
 */
#include "config/access_grant.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/panel.hpp"
#include "config/permissions.hpp"

namespace {

using velto::admit;

// The order is panel, sibling, platform domain; the remote entries of each grant are expected in
// this same order.
const velto::grant_hosts shipped_hosts{std::string(velto::panel_host), std::string(velto::sibling_host),
                                       std::string(velto::platform_domain)};

// Built once, on first use. A failed build makes `value()` throw, so a test fails there instead of
// running on an empty grant. The reference matters too: `expect_admission` compares addresses
// inside the grant, which a fresh copy per call would change.
const velto::access_grant& shipped_grant() {
  static const velto::access_grant grant = velto::build_access_grant(shipped_hosts).value();
  return grant;
}

TEST(app_permission_manifest, holds_an_allow_and_a_deny_per_own_command_in_byte_order) {
  const auto manifest = velto::app_permission_manifest();
  // 112 is two permissions for each of 56 commands. The assertion stops the test on a wrong size,
  // as the lines below dereference the first and last entry and step past the first, which an
  // empty map does not allow.
  ASSERT_EQ(manifest.permissions.size(), 112u);
  EXPECT_EQ(manifest.permissions.begin()->first, "allow-fm-copy");
  EXPECT_EQ(manifest.permissions.rbegin()->first, "deny-velto-window-ctl");
  EXPECT_FALSE(manifest.default_set);
  // Strictly less, so the loop rules out duplicates as well as a wrong order.
  for (auto it = std::next(manifest.permissions.begin()); it != manifest.permissions.end(); ++it)
    EXPECT_LT(std::prev(it)->first, it->first);

  for (std::string_view command : velto::own_command_names()) {
    // Permission names take hyphens where commands have underscores: fm_copy is looked up as
    // "allow-fm-copy" and "deny-fm-copy", while the lists inside keep "fm_copy".
    const std::string suffix = [&] {
      std::string s(command);
      for (char& c : s)
        if (c == '_') c = '-';
      return s;
    }();
    auto allow = manifest.permissions.find("allow-" + suffix);
    auto deny = manifest.permissions.find("deny-" + suffix);
    ASSERT_NE(allow, manifest.permissions.end()) << command;
    ASSERT_NE(deny, manifest.permissions.end()) << command;
    // The two permissions mirror each other: each names its command in one list and leaves the
    // other empty, so an allow can never carry a denial along.
    EXPECT_EQ(allow->second.allowed_commands, std::vector<std::string>{std::string(command)});
    EXPECT_TRUE(allow->second.denied_commands.empty()) << command;
    EXPECT_TRUE(deny->second.allowed_commands.empty()) << command;
    EXPECT_EQ(deny->second.denied_commands, std::vector<std::string>{std::string(command)});
  }
}

TEST(app_permission_manifest, identifiers_use_hyphens_and_lists_keep_underscores) {
  const auto manifest = velto::app_permission_manifest();
  auto it = manifest.permissions.find("allow-velto-signin-forget-here");
  ASSERT_NE(it, manifest.permissions.end());
  EXPECT_EQ(it->second.allowed_commands.front(), "velto_signin_forget_here");
  EXPECT_TRUE(manifest.permissions.contains("deny-velto-signin-forget-here"));

  // Each name misses a real one by a single trait: an underscore, capitals, a trailing blank, no
  // prefix, or a command cut short. A lookup that normalised its key or matched by prefix would
  // find some of them.
  for (const char* absent : {"allow-fm_copy", "allow-FM-copy", "allow-fm-copy ", "fm_copy", "allow-fm"})
    EXPECT_FALSE(manifest.permissions.contains(std::string(absent))) << absent;
}

TEST(manifest_table, holds_the_app_manifest_first_then_each_framework_area) {
  const auto table = velto::build_manifest_table();
  ASSERT_EQ(table.size(), 1u + velto::framework_areas().size());
  // The app's key has to sort before every framework key. The test that removes a permission
  // relies on it, as it takes `table.begin()` for the app's manifest.
  EXPECT_EQ(table.begin()->first, velto::app_manifest_key);
  EXPECT_EQ(table.begin()->second.permissions.size(), 112u);

  std::size_t operations = 0;
  for (const auto& area : velto::framework_areas()) {
    auto it = table.find(velto::framework_manifest_key(area.name));
    ASSERT_NE(it, table.end()) << area.name;
    ASSERT_TRUE(it->second.default_set) << area.name;
    // Only the sizes are compared here: an area's default set has to hold as many permissions as
    // the area has operations.
    EXPECT_EQ(it->second.default_set->permissions.size(), area.operations.size()) << area.name;
    operations += area.operations.size();
  }
  EXPECT_EQ(operations, 92u);
}

TEST(build_access_grant, grants_every_own_command_and_framework_operation_the_same_four_entries) {
  const auto& grant = shipped_grant();
  // 148 is the 56 own commands plus the 92 framework operations counted in the table, so a new
  // command or operation changes this number along with the earlier ones.
  EXPECT_EQ(grant.size(), 148u);
  for (std::string_view command : velto::own_command_names()) EXPECT_TRUE(grant.contains(command)) << command;
  for (const char* op :
       {"fw.app.version", "fw.event.listen", "fw.window.is_maximized", "fw.webview.toggle_devtools",
        "fw.menu.set_as_window_list_menu", "fw.resources.close"})
    EXPECT_TRUE(grant.contains(std::string_view(op))) << op;

  const std::vector<std::string> windows = {"main", "velto-battle-*", "private-*"};
  // The empty text stands for the local entry, which holds no URL pattern. The other three come
  // from the panel host, the sibling host and the platform domain, the last with a wildcard label
  // in front.
  const std::vector<std::string> origins = {"", "https://a.velto.test", "https://id.velto.test",
                                            "https://*.velto.test"};
  for (const auto& [command, entries] : grant) {
    ASSERT_EQ(entries.size(), 4u) << command;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::vector<std::string> texts;
      for (const auto& w : entries[i].window_patterns) texts.push_back(w.text);
      EXPECT_EQ(texts, windows) << command;
      EXPECT_TRUE(entries[i].webview_patterns.empty()) << command;
      const auto* remote = std::get_if<velto::url_pattern>(&entries[i].origin);
      EXPECT_EQ(remote ? remote->text : "", origins[i]) << command << " entry " << i;
      // An empty text alone could also come from a remote pattern without text, so this checks
      // separately that the first entry, and no other, is the local one.
      EXPECT_EQ(remote == nullptr, i == 0) << command << " entry " << i;
    }
  }
}

TEST(build_access_grant, leaves_out_framework_operations_that_change_windows) {
  const auto& grant = shipped_grant();
  // The same areas have granted operations, such as fw.window.is_maximized and fw.app.version, so
  // a grant by area prefix would let these names in.
  for (const char* op : {"fw.window.set_title", "fw.window.set_size", "fw.window.close", "fw.window.create",
                         "fw.webview.clear_all_browsing_data", "fw.app.hide"})
    EXPECT_FALSE(grant.contains(std::string_view(op))) << op;
}

TEST(build_access_grant, fails_on_hosts_that_make_no_pattern) {
  // Each row spoils one host and keeps the other two valid: an empty panel host, a blank in the
  // sibling host, a port, a path, and an empty platform domain. One bad host has to fail the whole
  // build, not just drop its entry.
  const velto::grant_hosts cases[] = {
      {"", "id.velto.test", "velto.test"},
      {"a.velto.test", "id velto.test", "velto.test"},
      {"a.velto.test:8443", "id.velto.test", "velto.test"},
      {"a.velto.test/app", "id.velto.test", "velto.test"},
      {"a.velto.test", "id.velto.test", ""},
  };
  for (const auto& hosts : cases)
    EXPECT_FALSE(velto::build_access_grant(hosts))
        << hosts.panel_host << " | " << hosts.sibling_host << " | " << hosts.platform_domain;
}

TEST(build_access_grant, fails_when_a_granted_permission_is_missing) {
  auto table = velto::build_manifest_table();
  // The table is a local copy, so the shared grant is untouched. The build has to fail and name
  // the absent permission, because a silent skip would leave tts_stop refused with no hint why.
  table.begin()->second.permissions.erase("allow-tts-stop");
  auto grant = velto::build_access_grant(table, shipped_hosts);
  ASSERT_FALSE(grant);
  EXPECT_NE(grant.error().find("allow-tts-stop"), std::string::npos) << grant.error();
}

// One call and the answer expected for it. `webview` comes last with an empty default because a
// single row needs it, the one showing that a granted label there does not make up for a wrong
// window label.
struct admission_case {
  const char* what;
  const char* command;
  const char* window;
  const char* origin;
  bool admitted;
  const char* webview = "";
};

void expect_admission(const velto::access_grant& grant, const admission_case& c) {
  // `admit` takes the web-view label before the window label, unlike the order of the fields. Both
  // are plain strings, so a swap would still compile.
  const auto* entries = admit(grant, c.command, c.webview, c.window, c.origin);
  EXPECT_EQ(entries != nullptr, c.admitted)
      << c.what << ": command '" << c.command << "' window '" << c.window << "' origin '" << c.origin << "'";
  if (entries) {
    // An admitted call gets a pointer to the grant's own entry list for that command, not to a
    // copy, so the grant must outlive the answer.
    EXPECT_EQ(entries, &grant.at(c.command)) << c.what;
  }
}

TEST(admit, follows_window_label_origin_and_command_name) {
  const admission_case cases[] = {
      // Window labels: exact, case-sensitive, "*" for any run including none.
      {"main, local", "sysmon_snapshot", "main", "vlapp://localhost", true},
      {"splash, local", "sysmon_snapshot", "splash", "vlapp://localhost", false},
      {"default opened window", "sysmon_snapshot", "velto-game", "vlapp://localhost", false},
      {"default opened window, panel page", "sysmon_snapshot", "velto-game", "https://a.velto.test", false},
      {"battle prefix alone", "sysmon_snapshot", "velto-battle-", "vlapp://localhost", true},
      {"battle window", "sysmon_snapshot", "velto-battle-7", "https://a.velto.test", true},
      {"battle without hyphen", "sysmon_snapshot", "velto-battlex", "vlapp://localhost", false},
      {"battle, no hyphen at all", "sysmon_snapshot", "velto-battle", "vlapp://localhost", false},
      {"private and a digit", "sysmon_snapshot", "private-1", "vlapp://localhost", true},
      {"private, capital", "sysmon_snapshot", "Private-1", "vlapp://localhost", false},
      {"MAIN", "sysmon_snapshot", "MAIN", "vlapp://localhost", false},
      {"main with a blank", "sysmon_snapshot", "main ", "vlapp://localhost", false},
      {"no window", "sysmon_snapshot", "", "vlapp://localhost", false},
      {"web-view label alone does not count", "sysmon_snapshot", "splash", "vlapp://localhost", false,
       "main"},

      // Origins: local exactly, or https on the default port under the platform.
      {"panel host", "sysmon_run", "main", "https://a.velto.test", true},
      {"panel host, default port written", "sysmon_run", "main", "https://a.velto.test:443", true},
      {"panel host, other port", "sysmon_run", "main", "https://a.velto.test:8443", false},
      {"panel host, path and query", "sysmon_run", "main", "https://a.velto.test/app/x?y=1#z", true},
      {"panel host, upper case", "sysmon_run", "main", "HTTPS://A.VELTO.TEST", true},
      {"panel host, plain http", "sysmon_run", "main", "http://a.velto.test", false},
      {"panel host, http on 443", "sysmon_run", "main", "http://a.velto.test:443", false},
      {"sibling host", "velto_signin_state", "main", "https://id.velto.test", true},
      {"two labels below", "velto_signin_state", "main", "https://x.y.velto.test", true},
      {"bare platform domain", "velto_signin_state", "main", "https://velto.test", false},
      {"empty label below", "velto_signin_state", "main", "https://.velto.test", false},
      {"look-alike suffix", "velto_signin_state", "main", "https://evilvelto.test", false},
      {"platform as a prefix", "velto_signin_state", "main", "https://a.velto.test.example.com", false},
      {"foreign host", "velto_signin_state", "main", "https://example.com", false},
      {"foreign host, framework op", "fw.event.listen", "main", "https://example.com", false},
      {"null origin", "sysmon_snapshot", "main", "null", false},
      {"no origin", "sysmon_snapshot", "main", "", false},
      {"unparsable origin", "sysmon_snapshot", "main", "https://", false},
      {"local with a slash", "sysmon_snapshot", "main", "vlapp://localhost/", false},
      {"local host form", "sysmon_snapshot", "main", "https://vlapp.localhost", false},
      {"local scheme, other host", "sysmon_snapshot", "main", "vlapp://other", false},
      {"local, upper case", "sysmon_snapshot", "main", "VLAPP://localhost", false},

      // Command names: exact bytes.
      {"framework op", "fw.window.is_maximized", "main", "vlapp://localhost", true},
      {"no-handler own command", "ulvo_devtools", "main", "vlapp://localhost", true},
      {"capitals", "FM_COPY", "main", "vlapp://localhost", false},
      {"hyphens", "fm-copy", "main", "vlapp://localhost", false},
      {"trailing blank", "fm_copy ", "main", "vlapp://localhost", false},
      {"permission name", "allow-fm-copy", "main", "vlapp://localhost", false},
      {"ungranted framework op", "fw.window.set_title", "main", "vlapp://localhost", false},
      {"framework op without prefix", "is_maximized", "main", "vlapp://localhost", false},
      {"empty name", "", "main", "vlapp://localhost", false},
  };
  // Failures inside `expect_admission` are not fatal, so one run reports every row that is off.
  for (const auto& c : cases) expect_admission(shipped_grant(), c);
}

TEST(admit, takes_the_hosts_as_parameters) {
  // Here the panel host is an IP address and the domain a single label. The shipped panel host
  // must now be refused, which would not happen if a host were fixed in the builder, while the
  // local origin stays admitted whatever the hosts are.
  const auto grant = velto::build_access_grant({"127.0.0.1", "id.localhost", "localhost"});
  ASSERT_TRUE(grant) << grant.error();
  const admission_case cases[] = {
      {"loopback panel", "fm_list", "main", "https://127.0.0.1", true},
      {"loopback panel, other port", "fm_list", "main", "https://127.0.0.1:8443", false},
      {"sibling", "fm_list", "main", "https://id.localhost", true},
      {"below the domain", "fm_list", "main", "https://any.localhost", true},
      {"bare domain", "fm_list", "main", "https://localhost", false},
      {"shipped panel host", "fm_list", "main", "https://a.velto.test", false},
      {"local still local", "fm_list", "private-x", "vlapp://localhost", true},
  };
  for (const auto& c : cases) expect_admission(*grant, c);
}

}  // namespace
