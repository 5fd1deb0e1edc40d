#include "src/common/path_parts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using velto::file_name;
using velto::parent_path;

std::optional<std::string> owned(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

TEST(path_parts, file_name_and_parent) {
  struct row {
    const char* path;
    std::optional<std::string> name, parent;
  };
  const row rows[] = {
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"a", "a", ""},
      {"/a", "a", "/"},
      {"/home/user/", "user", "/home"},
      {"/home//user", "user", "/home"},
      {"a/b/.", "b", "a"},
      {"x/..", std::nullopt, "x"},
      {"../..", std::nullopt, ".."},
      {".", std::nullopt, ""},
      {"./a", "a", "."},
      {".bashrc", ".bashrc", ""},
      {"//", std::nullopt, std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(owned(file_name(r.path)), r.name);
    EXPECT_EQ(owned(parent_path(r.path)), r.parent);
  }
}

TEST(path_parts, join_and_replace_the_name) {
  EXPECT_EQ(velto::join_path("", "a"), "a");
  EXPECT_EQ(velto::join_path("/", "a"), "/a");
  EXPECT_EQ(velto::join_path("/home/u", "a"), "/home/u/a");
  EXPECT_EQ(velto::join_path("/home/u/", "a"), "/home/u/a");
  // An absolute right side is appended, never put in the left side's place.
  EXPECT_EQ(velto::join_path("/home/u", "/etc"), "/home/u//etc");

  EXPECT_EQ(velto::with_file_name("/d/report.txt", "x"), "/d/x");
  EXPECT_EQ(velto::with_file_name("/d/sub/", "x"), "/d/x");
  EXPECT_EQ(velto::with_file_name("report.txt", "x"), "x");
  EXPECT_EQ(velto::with_file_name("/", "x"), "/x");
  EXPECT_EQ(velto::with_file_name("d/..", "x"), "d/../x");
}

TEST(path_parts, compare_by_components) {
  struct row {
    const char *path, *prefix;
    bool starts, same;
  };
  const row rows[] = {
      {"/data/photos/2024", "/data/photos", true, false},
      {"/data/photos-old", "/data/photos", false, false},
      {"/data/photos/", "/data/photos", true, true},
      {"/data/./photos", "/data/photos", true, true},
      {"/home/u", "/home/u/", true, true},
      {"a/b", "/a", false, false},
      {"/a", "/", true, false},
      {"/data/x/../photos/2024", "/data/photos", false, false},  // by text, never resolved
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " | " + r.prefix);
    EXPECT_EQ(velto::path_starts_with(r.path, r.prefix), r.starts);
    EXPECT_EQ(velto::same_path(r.path, r.prefix), r.same);
  }
}

}  // namespace
