// The access grant and the dispatcher name the shell's commands apart: a name granted but not routed
// reaches no handler, one routed but not granted is refused before it is routed. Each side is checked
// against the other, so a misspelt name on either side fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "config/access_grant.hpp"
#include "config/panel.hpp"
#include "src/main/dispatcher.hpp"

namespace {

std::set<std::string> granted_page_commands() {
  const velto::grant_hosts hosts{std::string(velto::panel_host), std::string(velto::sibling_host),
                                 std::string(velto::platform_domain)};
  auto grant = velto::build_access_grant(hosts);
  EXPECT_TRUE(grant) << grant.error();
  std::set<std::string> names;
  if (!grant) return names;
  // The framework's own operations ("fw.<area>.<operation>") never reach the dispatcher.
  for (const auto& [name, entries] : *grant)
    if (!name.starts_with("fw.")) names.insert(name);
  return names;
}

TEST(grant_and_routes, every_granted_command_is_routed_and_every_routed_one_granted) {
  const std::set<std::string> granted = granted_page_commands();
  std::set<std::string> routed;
  for (std::string_view name : velto::command_names()) routed.emplace(name);

  std::set<std::string> granted_only, routed_only;
  for (const std::string& name : granted)
    if (!routed.contains(name)) granted_only.insert(name);
  for (const std::string& name : routed)
    if (!granted.contains(name)) routed_only.insert(name);
  // The maker's browser commands are granted alike in every build and have no handler in this one.
  EXPECT_EQ(granted_only,
            (std::set<std::string>{"ulvo_devtools", "ulvo_private_window", "ulvo_set_options"}));
  EXPECT_EQ(routed_only, std::set<std::string>{});
  EXPECT_EQ(routed.size(), velto::command_names().size()) << "a name routed twice";
}

}  // namespace
