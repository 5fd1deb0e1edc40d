/*
 * Checks how the application's fixed description is put together and handed on. `parse_semver` is
 * tested first, since the package information carries a parsed version. `build_app_context` then
 * joins configuration, package information, icon and access grant with the asset record it is
 * given, and `framework_definition` turns that context into what the framework gets, including
 * callables for asset lookup and admission. A small sample record stands in for the embedded
 * assets where the test only needs to see them pass through.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "config/semver.hpp"
#include "config/window_icon.hpp"

namespace {

TEST(parse_semver, accepts_valid_versions) {
  // The expected fields are major, minor, patch, pre-release and build. 18446744073709551615 is
  // the largest 64-bit number; the next one up is among the refused versions. In "1.2.3--" the
  // first hyphen opens the pre-release and the second is its whole text, while in "1.2.3+a-b" the
  // hyphen comes after the plus and belongs to the build part.
  struct {
    const char* text;
    velto::semver expected;
  } cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"18446744073709551615.0.1", {18446744073709551615u, 0, 1, "", ""}},
      {"1.2.3-alpha", {1, 2, 3, "alpha", ""}},
      {"1.2.3-alpha.1.0.x-y", {1, 2, 3, "alpha.1.0.x-y", ""}},
      {"1.2.3--", {1, 2, 3, "-", ""}},
      {"1.2.3-0a.01a", {1, 2, 3, "0a.01a", ""}},  // leading zeros are fine in non-numeric identifiers
      {"1.2.3+build.001", {1, 2, 3, "", "build.001"}},
      {"1.2.3-rc.1+sha-5114f85", {1, 2, 3, "rc.1", "sha-5114f85"}},
      {"1.2.3+a-b", {1, 2, 3, "", "a-b"}},
  };
  for (const auto& c : cases) {
    auto v = velto::parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
}

TEST(parse_semver, refuses_invalid_versions) {
  // A leading zero is refused in the three numbers and in all-digit pre-release parts, as in
  // "1.0.0-01", yet the accepted list has it in a build part, "build.001". Numbers beyond 64 bits
  // must be errors and not wrap around.
  const char* cases[] = {
      "",
      "1",
      "1.0",
      "1.0.0.0",
      "v1.0.0",
      " 1.0.0",
      "1.0.0 ",
      "1..0",
      "1.0.",
      ".1.0",
      "01.0.0",
      "1.00.0",
      "1.0.01",
      "-1.0.0",
      "1.0.x",
      "1.0.0-",
      "1.0.0+",
      "1.0.0-+b",
      "1.0.0-a..b",
      "1.0.0-a.",
      "1.0.0-01",
      "1.0.0-a.00",
      "1.0.0-a_b",
      "1.0.0-\u00e9",
      "1.0.0+b..c",
      "1.0.0+b.",
      "1.0.0+a+b",
      "1.0.0+a b",
      "18446744073709551616.0.0",
      "1.0.99999999999999999999",
  };
  for (const char* text : cases) {
    auto v = velto::parse_semver(text);
    ASSERT_FALSE(v) << text;
    // A refusal has to come with a reason, not just an empty error.
    EXPECT_FALSE(v.error().empty()) << text;
  }
}

// The arrays are static because the table only views them; as plain locals they would be gone once
// the record is returned.
velto::asset_record sample_assets() {
  static const std::array<std::uint8_t, 3> stream = {0x0B, 0x01, 0x03};
  static const std::array<velto::asset_entry, 1> entries = {{{"/index.html", stream, 7}}};
  velto::asset_record record;
  record.table.entries = entries;
  record.global_csp_hash = "'sha256-x'";
  record.page_csp_hashes["/index.html"] = {"'sha256-y'"};
  return record;
}

TEST(build_app_context, configuration) {
  auto context = velto::build_app_context(sample_assets());
  ASSERT_TRUE(context) << context.error();
  const velto::app_config& config = context->config;
  EXPECT_EQ(config.product_name, "Velto-system-monitor");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "test.velto.desktop.system-monitor");
  EXPECT_FALSE(config.frontend_dir.empty());
  const std::vector<std::string> icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png",
                                          "icon.ico"};
  EXPECT_EQ(config.packaging_icons, icons);
  EXPECT_TRUE(config.windows.empty());
  EXPECT_TRUE(config.global_page_api);
  // No policy is set even though the sample assets bring hashes for one: the hashes stay in the
  // asset record and do not create a policy here.
  EXPECT_FALSE(config.content_security_policy);
}

TEST(build_app_context, takes_the_asset_record_over_unchanged) {
  const velto::asset_record given = sample_assets();
  auto context = velto::build_app_context(given);
  ASSERT_TRUE(context) << context.error();
  const velto::asset_record& held = context->assets;
  // Equal addresses, not just equal content: the context refers to the same entries, so their
  // storage has to outlive it.
  EXPECT_EQ(held.table.entries.data(), given.table.entries.data());
  EXPECT_EQ(held.table.entries.size(), given.table.entries.size());
  EXPECT_EQ(held.global_csp_hash, given.global_csp_hash);
  EXPECT_EQ(held.page_csp_hashes, given.page_csp_hashes);
}

TEST(build_app_context, package_information) {
  // An empty asset record is enough to build a context, so these values do not depend on the
  // assets.
  auto context = velto::build_app_context({});
  ASSERT_TRUE(context) << context.error();
  const velto::package_info& package = context->package;
  EXPECT_EQ(package.name, context->config.product_name);
  EXPECT_EQ(package.version, (velto::semver{1, 0, 0, "", ""}));
  EXPECT_EQ(package.authors, "Velto");
  EXPECT_EQ(package.description, "Velto desktop standalone \u2014 system-monitor");
  EXPECT_EQ(package.description.size(), 43u);
  // Counts the bytes that are not UTF-8 continuation bytes, which gives one per character. The
  // dash takes three bytes, two of them continuations, so 43 bytes make 41 characters.
  auto code_points = std::ranges::count_if(package.description, [](char c) { return (c & 0xC0) != 0x80; });
  EXPECT_EQ(code_points, 41);
  EXPECT_EQ(package.code_package, "velto_system_monitor");
}

TEST(build_app_context, default_window_icon) {
  auto context = velto::build_app_context({});
  ASSERT_TRUE(context) << context.error();
  const velto::window_icon_image& icon = context->default_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  EXPECT_EQ(icon.rgba.size(), 4096u);
  // Four bytes per pixel, row after row with no padding: 32 * 32 * 4 = 4096.
  EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width * icon.height * 4));
}

// The framework sees the context only through its definition, so each piece must arrive whole and the
// admission rule must take its arguments in the grant's order.
TEST(framework_definition, carries_identity_icon_and_assets) {
  auto context = velto::build_app_context(velto::embedded_asset_record());
  ASSERT_TRUE(context) << context.error();
  const fw::app_definition definition = velto::framework_definition(*context);
  EXPECT_EQ(definition.identity.name, "Velto-system-monitor");
  EXPECT_EQ(definition.identity.version, "1.0.0");
  EXPECT_EQ(definition.identity.identifier, "test.velto.desktop.system-monitor");
  EXPECT_EQ(definition.icon.width, 32);
  EXPECT_EQ(definition.icon.height, 32);
  // The definition points at the icon's own storage instead of a copy, hence the comparison of
  // addresses.
  EXPECT_EQ(definition.icon.rgba.data(), velto::window_icon_rgba().data());
  EXPECT_EQ(definition.icon.rgba.size(), 4096u);
  // The callable is checked before it is called, as an empty one could not answer.
  ASSERT_TRUE(definition.assets);
  auto page = definition.assets("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page, velto::asset_lookup(velto::embedded_asset_table(), "/index.html"));
  EXPECT_FALSE(definition.assets("/no-such-file.html"));
}

TEST(framework_definition, admits_as_the_grant_does) {
  auto context = velto::build_app_context({});
  ASSERT_TRUE(context) << context.error();
  // Copied before the context is moved from below. The loop holds the definition's answers against
  // this copy.
  const velto::access_grant grant = context->access.grant;
  const fw::app_definition definition = velto::framework_definition(std::move(*context));
  ASSERT_TRUE(definition.admit);
  const struct {
    const char* command;
    const char* webview;
    const char* window;
    const char* origin;
    bool admitted;
  } cases[] = {
      {"sysmon_snapshot", "main", "main", "vlapp://localhost", true},
      {"sysmon_run", "main", "main", "https://a.velto.test", true},
      // Only the window label is granted: a swap of the two labels would flip these.
      {"sysmon_snapshot", "splash", "main", "vlapp://localhost", true},
      {"sysmon_snapshot", "main", "splash", "vlapp://localhost", false},
      {"sysmon_snapshot", "main", "main", "https://example.com", false},
      {"sysmon_snapshot", "main", "main", "", false},
      {"fw.window.set_title", "main", "main", "vlapp://localhost", false},
  };
  for (const auto& c : cases) {
    // The definition answers with a plain bool and `velto::admit` with a pointer. Both have to
    // agree with the row, which shows that the wrapper neither adds a rule nor loses one.
    EXPECT_EQ(definition.admit(c.command, c.webview, c.window, c.origin), c.admitted)
        << c.command << " " << c.webview << " " << c.window << " " << c.origin;
    EXPECT_EQ(velto::admit(grant, c.command, c.webview, c.window, c.origin) != nullptr, c.admitted)
        << c.command;
  }
}

}  // namespace
