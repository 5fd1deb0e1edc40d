/*
 * Builds real files, folders and links in a temporary tree and checks the JSON record that
 * file_entry makes of each path. Tables of rows pair a path or name with the members expected; a
 * loop makes the record and compares them. Paths that cannot be resolved must give no record at
 * all. The last test pins the full set of keys and their order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "src/file_manager/file_entry.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::file_manager::file_entry;
using velto::test::temp_tree;

TEST(file_entry, records_by_kind_of_entry) {
  temp_tree t;
  const std::string folder = t.dir("Folder");
  const std::string file = t.file("archive.tar.GZ", "12345");
  const std::string locked = t.file("locked", "x");
  chmod(locked.c_str(), 0444);
  const std::string open = t.file("open", "x");
  chmod(open.c_str(), 0644);
  const std::string to_folder = t.link("to-folder", folder);
  const std::string broken = t.link("broken", t.at("nowhere-at-all"));
  const std::string old = t.file("old.txt");
  // A time before 1970 is a negative count of seconds; the row for this file expects it to be
  // reported as 0.
  ASSERT_EQ(std::system(("touch -d 1969-06-01 '" + old + "'").c_str()), 0);

  struct row {
    std::string path;
    json expected;  // the members to compare
  };
  const row rows[] = {
      {folder, {{"dir", true}, {"size", 0}, {"link", false}, {"name", "Folder"}, {"ext", ""}}},
      {file, {{"dir", false}, {"size", 5}, {"ext", "gz"}, {"hidden", false}, {"readonly", false}}},
      {locked, {{"readonly", true}}},
      {open, {{"readonly", false}}},
      {to_folder, {{"link", true}, {"dir", true}, {"size", 0}}},
      // A broken link: its own size (the length of its target text), not a folder.
      {broken, {{"link", true}, {"dir", false}, {"size", t.at("nowhere-at-all").size()}}},
      {old, {{"modified", 0}}},
      {"/proc/version", {{"created", 0}, {"dir", false}}},
      {"/", {{"name", "/"}, {"hidden", false}, {"ext", ""}, {"dir", true}, {"path", "/"}}},
      {folder + "/..", {{"name", folder + "/.."}, {"hidden", false}, {"ext", ""}, {"dir", true}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    auto record = file_entry(r.path);
    ASSERT_TRUE(record);
    // The size is checked before the loop below, because operator[] on a missing key adds a null
    // member: an absent key then fails as a mismatch, but the record has grown.
    EXPECT_EQ(record->size(), 10u);
    for (const auto& [key, value] : r.expected.items()) EXPECT_EQ((*record)[key], value) << key;
  }
  EXPECT_FALSE(file_entry(t.at("missing")));
  EXPECT_FALSE(file_entry(file + "/below-a-file"));
  // The explicit length 3 keeps the NUL in the string. Read as a C string the path would end at
  // the folder, which exists and would give a record.
  EXPECT_FALSE(file_entry(folder + std::string("\0/x", 3)));  // never the shorter path
}

TEST(file_entry, times_are_whole_seconds_and_birth_is_reported_where_known) {
  temp_tree t;
  const std::string path = t.file("f");
  ASSERT_EQ(std::system(("touch -d '2024-05-06 07:08:09.987 UTC' '" + path + "'").c_str()), 0);
  auto record = file_entry(path);
  ASSERT_TRUE(record);
  // 07:08:09 UTC on that day is 1714979289 seconds after the epoch; the .987 is dropped, not
  // rounded up to ...290.
  EXPECT_EQ((*record)["modified"], 1714979289u);
  // Whatever the file system of the temporary folder, a created time is either unknown or seconds.
  EXPECT_LT((*record)["created"].get<std::uint64_t>(), 100'000'000'000u);
}

TEST(file_entry, names_and_extensions) {
  temp_tree t;
  struct row {
    std::string name, ext;
    bool hidden;
    std::string shown;
  };
  const row rows[] = {
      {".profile", "", true, ".profile"},
      {"notes.", "", false, "notes."},
      {"Makefile", "", false, "Makefile"},
      {"ΣΟΦΟΣ.TXT", "txt", false, "ΣΟΦΟΣ.TXT"},
      {"photo.ΑΣ", "ας", false, "photo.ΑΣ"},  // the final-sigma rule reaches the extension
      {"bad\xFF.Txt", "txt", false, "bad\xEF\xBF\xBD.Txt"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = t.file(r.name);
    auto record = file_entry(path);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["ext"], r.ext);
    EXPECT_EQ((*record)["hidden"], r.hidden);
    EXPECT_EQ((*record)["name"], r.shown);
    EXPECT_EQ((*record)["path"], t.at("") + "/" + r.shown);
    // dump() throws on a string that is not valid UTF-8, so the name with the byte FF passes only
    // if both name and path had it replaced by U+FFFD.
    EXPECT_NO_THROW((void)record->dump());
  }
}

TEST(file_entry, members_in_byte_order) {
  auto record = file_entry("/");
  ASSERT_TRUE(record);
  std::string keys;
  // items() walks a json object in the order of its keys, sorted by bytes. Each key is followed by
  // a blank, hence the one at the end of the expected text.
  for (const auto& [key, value] : record->items()) keys += key + " ";
  EXPECT_EQ(keys, "created dir ext hidden link modified name path readonly size ");
}

}  // namespace
