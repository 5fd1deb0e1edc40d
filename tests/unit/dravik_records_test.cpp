#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "src/dravik/records.hpp"

namespace {

using nlohmann::json;
namespace dk = velto::dravik;

TEST(clean_installer_name, keeps_a_bare_name_of_a_known_kind) {
  struct row {
    std::string filename;
    std::string cleaned;  // empty: the error below
    std::string error = "";
  };
  const std::string x128 = std::string(124, 'x') + ".deb";
  const row rows[] = {
      {"../../My Setup.EXE", "MySetup.EXE"},
      {"a/b\\c.deb", "c.deb"},
      {"..x.AppImage..", "x.AppImage"},
      {"Notes-1.0_x86.appimage", "Notes-1.0_x86.appimage"},
      {"installer.MSI", "installer.MSI"},
      {"نصب-velto.exe", "-velto.exe"},  // letters outside ASCII are dropped
      {x128, x128},
      {"dir/" + x128, x128},
      {".exe", "", "unsupported installer kind"},
      {"setup.exe.txt", "", "unsupported installer kind"},
      {"archive.tar.gz", "", "unsupported installer kind"},
      {"x" + x128, "", "bad installer name"},
      {"***.", "", "bad installer name"},
      {"", "", "bad installer name"},
      {"dir/", "", "bad installer name"},
      {"...", "", "bad installer name"},
  };
  for (const row& r : rows) {
    auto got = dk::clean_installer_name(r.filename);
    if (r.error.empty()) {
      ASSERT_TRUE(got) << r.filename << ": " << got.error();
      EXPECT_EQ(*got, r.cleaned) << r.filename;
    } else {
      ASSERT_FALSE(got) << r.filename;
      EXPECT_EQ(got.error(), r.error) << r.filename;
    }
  }
}

TEST(update_progress, percent_rounds_halves_up_and_stops_at_100) {
  struct row {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  const row rows[] = {
      {1, 200, 1},  // 0.5 rounds away from zero
      {3, 9, 33},  {2, 3, 67}, {250, 200, 100}, {200, 200, 100}, {0, 200, 0},
      {0, 0, -1},  {5, 0, -1}, {199, 200, 100}, {1, 1000, 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(dk::update_percent(r.received, r.total), r.percent) << r.received << "/" << r.total;
}

TEST(update_progress, payload_keeps_its_member_order) {
  EXPECT_EQ(dk::update_progress_text(3, 9), R"({"received":3,"total":9,"percent":33})");
  EXPECT_EQ(dk::update_progress_text(7, 0), R"({"received":7,"total":0,"percent":-1})");
  EXPECT_EQ(dk::update_progress_text(18446744073709551615u, 1),
            R"({"received":18446744073709551615,"total":1,"percent":100})");
}

TEST(installed_addon_entry, name_and_version_from_the_file_name) {
  struct row {
    std::string file, name, version;
  };
  const row rows[] = {
      {"Notes-2.4.1-x86_64.AppImage", "Notes-2.4.1-x86_64", "2.4.1"},
      {"tool_x86_64-1.0.AppImage", "tool_x86_64-1.0", "1.0"},
      {"Game-7.AppImage", "Game-7", "7"},
      {"Paint10.2beta3.AppImage", "Paint10.2beta3", "10.2"},
      {"Editor.AppImage", "Editor", ""},
      {"Tool.appimage", "Tool.appimage", ""},  // the suffix is removed in its exact case only
      {"a.AppImage.AppImage", "a", ""},
      {"x-1.2..AppImage", "x-1.2.", "1.2"},
      {".AppImage", "", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(dk::installed_addon_entry("/home/u/Applications", r.file),
              (json{{"key", r.file},
                    {"location", "/home/u/Applications/" + r.file},
                    {"name", r.name},
                    {"version", r.version}}))
        << r.file;
  }
  EXPECT_EQ(dk::installed_addon_entry("/h/", "x\xff.AppImage")["name"], "x\xef\xbf\xbd");
  EXPECT_EQ(dk::installed_addon_entry("/h/", "x.AppImage").dump(),
            R"({"key":"x.AppImage","location":"/h/x.AppImage","name":"x","version":""})");
}

}  // namespace
