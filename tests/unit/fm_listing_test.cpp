/*
 * Runs the listing, search and properties commands on temporary trees and compares their JSON
 * replies or error texts. Listings are checked for sort order, parent and failures; searches for
 * matching, walk order and their two caps; properties for the totals of a folder. Where the order
 * within a folder is up to the file system, the tests sort the names or derive the expected order
 * first. The capped variants take small limits, so that most edges need just a handful of files.
 * The last test starts its own program again as another user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/common/os_error.hpp"
#include "src/file_manager/commands.hpp"
#include "src/file_manager/listing.hpp"
#include "tests/support/file_manager_calls.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::test::temp_tree;
namespace fm = velto::file_manager;

using velto::test::failure;
constexpr std::string_view panel = velto::test::file_manager_panel;

std::vector<std::string> names_of(const json& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e["name"]);
  return names;
}

TEST(fm_list, folders_first_then_by_lower_cased_name) {
  struct row {
    const char* name;
    std::vector<std::pair<const char*, bool>> entries;  // name, is a folder
    std::vector<std::string> sorted;
  };
  // Names compare by the bytes of their lower case: "é" begins with C3 and so follows "z" (7A).
  // ΣΟΦΟΣ lowers to σοφος, whose final ς (CF 82) comes just before the σ (CF 83) of σοφοσ, while
  // the α (CE B1) of σοφοα precedes both.
  const row rows[] = {
      {"a folder before any file", {{"Zeta", false}, {"alpha", true}}, {"alpha", "Zeta"}},
      {"files by name", {{"Zeta", false}, {"alpha", false}}, {"alpha", "Zeta"}},
      {"a prefix first, bytes not locale",
       {{"ab", false}, {"a", false}, {"é", false}, {"z", false}},
       {"a", "ab", "z", "é"}},
      {"final sigma sorts like its lower case",
       {{"ΣΟΦΟΣ", false}, {"σοφοσ", false}, {"σοφοα", false}},
       {"σοφοα", "ΣΟΦΟΣ", "σοφοσ"}},
      {"empty", {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_tree t;
    for (const auto& [name, folder] : r.entries) folder ? (void)t.dir(name) : (void)t.file(name);
    auto listed = fm::fm_list(panel, t.at());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(names_of((*listed)["entries"]), r.sorted);
    EXPECT_EQ((*listed)["path"], t.at());
  }
}

TEST(fm_list, names_equal_in_lower_case_keep_the_folders_order) {
  temp_tree t;
  t.file("b.txt");
  t.dir("A");
  t.dir("a");
  t.file("Beta");
  auto listed = fm::fm_list(panel, t.at());
  ASSERT_TRUE(listed);
  std::vector<std::string> given;
  // "A" and "a" are equal in lower case, so their order must be the one in which the folder gives
  // them. That differs between file systems, so it is taken from the unsorted list_entries rather
  // than written down.
  for (const auto& n : names_of(*fm::list_entries(t.at())))
    if (n == "A" || n == "a") given.push_back(n);
  // The files follow both folders, "b.txt" before "Beta", since "." (2E) is less than "e" (65).
  given.insert(given.end(), {"b.txt", "Beta"});
  EXPECT_EQ(names_of((*listed)["entries"]), given);
}

TEST(fm_list, a_record_without_a_boolean_dir_or_a_text_name_sorts_last_and_as_empty) {
  json entries = {{{"dir", false}, {"name", "b"}},
                  {{"name", "x"}},
                  {{"dir", true}, {"name", 5}},
                  {{"dir", true}, {"name", "a"}}};
  // The number 5 counts as an empty name and so precedes "a" among the folders. The record without
  // "dir" is not taken for a folder and ends up behind the file "b".
  fm::sort_entries(entries);
  EXPECT_EQ(entries, json({{{"dir", true}, {"name", 5}},
                           {{"dir", true}, {"name", "a"}},
                           {{"dir", false}, {"name", "b"}},
                           {{"name", "x"}}}));
}

TEST(fm_list, parents_and_failures) {
  temp_tree t;
  t.dir("x");
  const std::string file = t.file("plain.txt");
  // With a null buffer getcwd allocates the text itself, so it is freed below. The working folder
  // belongs to the whole process and must be put back before the test ends.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(t.at().c_str()), 0);
  struct row {
    std::string path;
    json parent;
  };
  // The parent comes from the text of the path, not from where it leads: "x/.." has the parent
  // "x", and "x/" the same empty parent as "x". The root has none, given as null.
  const row rows[] = {{"/", nullptr}, {"x", ""},
                      {"x/", ""},     {"x/..", "x"},
                      {"./x", "."},   {t.at() + "/", std::filesystem::path(t.at()).parent_path().string()}};
  for (const row& r : rows) {
    auto listed = fm::fm_list(panel, r.path);
    ASSERT_TRUE(listed) << r.path << ": " << listed.error();
    EXPECT_EQ((*listed)["parent"], r.parent) << r.path;
    EXPECT_EQ((*listed)["path"], r.path);
  }
  ASSERT_EQ(chdir(old), 0);
  free(old);

  EXPECT_EQ(fm::fm_list(panel, file), std::unexpected(velto::os_error_text(ENOTDIR)));
  EXPECT_EQ(fm::fm_list(panel, ""), std::unexpected(velto::os_error_text(ENOENT)));
  EXPECT_EQ(fm::fm_list(panel, t.at("missing")), std::unexpected(velto::os_error_text(ENOENT)));
  // A NUL would cut the path short at the system: "x\0" must not list "x".
  EXPECT_EQ(fm::fm_list(panel, t.at("x") + std::string("\0/..", 4)),
            std::unexpected(std::string("Invalid argument (os error 22)")));
}

TEST(fm_list, a_broken_entry_is_listed_and_a_vanished_one_is_not) {
  temp_tree t;
  t.link("dangling", t.at("gone"));
  t.file("kept");
  auto listed = fm::fm_list(panel, t.at());
  ASSERT_TRUE(listed);
  // The link has no target but still has a name, and it sorts among the files: "dangling" before
  // "kept".
  EXPECT_EQ(names_of((*listed)["entries"]), (std::vector<std::string>{"dangling", "kept"}));
}

// A tree whose walk order is known: the walk takes the folder found last first.
struct search_tree_fixture {
  temp_tree t;
  search_tree_fixture() {
    t.file("Report.TXT");
    t.dir("sub");
    t.file("sub/report-old.txt");
    t.file("sub/.hidden-report");
    t.dir("sub/deeper");
    t.file("sub/deeper/ΣΟΦΟΣ.md");
    t.dir("outside/report-folder");
    t.file("outside/report-folder/inside.txt");
    // The link leads to a folder that the walk also reaches directly, so following it would report
    // inside.txt a second time.
    t.link("report-link", t.at("outside/report-folder"));
  }
};

json search(const std::string& root, const std::string& query, std::optional<std::uint64_t> limit,
            std::uint64_t visits = 300'000) {
  auto reply = fm::fm_search_capped(panel, root, query, limit, visits);
  // A failed reply is recorded as a test failure and turned into a null json, so the caller's
  // comparisons fail in turn instead of reading a value that is not there.
  EXPECT_TRUE(reply);
  return reply ? *reply : json();
}

TEST(fm_search, matches_by_lower_case_and_never_enters_links) {
  search_tree_fixture f;
  const std::string root = f.t.at();
  auto found = search(root, "rEpOrT", std::nullopt);
  EXPECT_TRUE(found["complete"]);
  auto names = names_of(found["entries"]);
  // The order of entries within a folder is not fixed, so the names are sorted before comparing.
  // By bytes "." comes before "R", and "R" before "r".
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden-report", "Report.TXT", "report-folder", "report-link",
                                             "report-old.txt"}));
  for (const auto& e : found["entries"])
    if (e["name"] == "report-link") {
      EXPECT_TRUE(e["link"]) << "matched by its own name";
    }

  // Below the link nothing is found twice: inside.txt only once, through outside/.
  auto inside = search(root, "INSIDE", 10);
  ASSERT_EQ(inside["entries"].size(), 1u);
  EXPECT_EQ(inside["entries"][0]["path"], root + "/outside/report-folder/inside.txt");

  // Unicode's final-sigma rule looks past the dot: in ΣΟΦΟΣ.md the last Σ is followed by the
  // letter m, so it lowers to σ and the query σοφοσ is found.
  EXPECT_EQ(names_of(search(root, "σοφοσ", 10)["entries"]), std::vector<std::string>{"ΣΟΦΟΣ.md"});
  EXPECT_EQ(names_of(search(root, "ΣΟΦΟΣ.MD", 10)["entries"]), std::vector<std::string>{"ΣΟΦΟΣ.md"});
}

TEST(fm_search, an_empty_query_gives_the_walk_in_order) {
  temp_tree t;
  t.dir("a");
  t.file("a/one");
  t.dir("a/b");
  t.file("a/b/two");
  auto found = search(t.at(), "", std::nullopt);
  std::vector<std::string> paths;
  for (const auto& e : found["entries"]) paths.push_back(e["path"]);
  // Each folder is read to its end before the one pushed last is opened.
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], t.at("a"));
  // "b" and "one" may be read in either order, so the middle two are sorted. "two" is still last,
  // because a/b is opened only after "a" has been read to its end.
  std::vector<std::string> middle(paths.begin() + 1, paths.begin() + 3);
  std::ranges::sort(middle);
  EXPECT_EQ(middle, (std::vector<std::string>{t.at("a/b"), t.at("a/one")}));
  EXPECT_EQ(paths[3], t.at("a/b/two"));
  EXPECT_TRUE(found["complete"]);
}

TEST(fm_search, caps_and_missing_roots) {
  temp_tree t;
  for (int i = 0; i < 3; ++i) t.file("f" + std::to_string(i));
  t.dir("d");
  t.file("d/f9");
  // Six entries in all: four here, one in d. Caps of 5.
  struct row {
    const char* name;
    std::string root, query;
    std::optional<std::uint64_t> limit;
    std::uint64_t visits;
    bool complete;
    std::size_t found;
  };
  // The walk meets f0, f1, f2, d and d/f9. A visit cap of 4 leaves one unseen, so the search is
  // incomplete; a cap of 5 is just enough. The limit works differently: "f" matches four names,
  // and reaching a limit of 4 already counts as incomplete. A limit of 0 does so even when the
  // root is missing, which otherwise gives a complete, empty result.
  const row rows[] = {
      {"under both caps", t.at(), "f", 5, 5, true, 4},
      {"visit cap hit", t.at(), "zzz", 5, 4, false, 0},
      {"visit cap exactly reached", t.at(), "zzz", 5, 5, true, 0},
      {"limit hit, even with nothing left", t.at(), "f", 4, 5, false, 4},
      {"limit 0", t.at(), "f", 0, 5, false, 0},
      {"missing root", t.at("missing"), "f", 5, 5, true, 0},
      {"missing root, limit 0", t.at("missing"), "f", 0, 5, false, 0},
      {"a file as root", t.at("f0"), "", 5, 5, true, 0},
      {"a root with a NUL", t.at() + std::string("\0x", 2), "", 5, 5, true, 0},
  };
  for (const row& r : rows) {
    auto found = search(r.root, r.query, r.limit, r.visits);
    EXPECT_EQ(found["complete"], r.complete) << r.name;
    EXPECT_EQ(found["entries"].size(), r.found) << r.name;
  }
}

TEST(fm_search, the_real_visit_cap_of_300000) {
  temp_tree t;
  // 300,001 entries: 301 folders of 996 files each, plus the folders themselves, cheap as empty files.
  ASSERT_EQ(
      std::system(("cd '" + t.at() +
                   "' && for d in $(seq 1 301); do mkdir $d && (cd $d && seq 1 996 | xargs touch); done")
                      .c_str()),
      0);
  // 301 folders + 301 * 996 files = 300,097 entries.
  auto capped = fm::fm_search(panel, t.at(), "no such name", std::nullopt);
  ASSERT_TRUE(capped);
  // No limit is given and nothing matches, so the visit cap alone can have ended this search.
  EXPECT_FALSE((*capped)["complete"]);
  EXPECT_TRUE((*capped)["entries"].empty());

  // Taking 97 files away leaves exactly 300,000: complete again.
  ASSERT_EQ(std::system(("cd '" + t.at("1") + "' && seq 1 97 | xargs rm").c_str()), 0);
  auto full = fm::fm_search(panel, t.at(), "no such name", std::nullopt);
  ASSERT_TRUE(full);
  EXPECT_TRUE((*full)["complete"]);
}

TEST(fm_props, counts_a_folder_by_its_entries_own_status) {
  temp_tree t;
  const std::string dir = t.dir("d");
  t.file("d/ten", "0123456789");
  t.dir("d/empty");
  const std::string link = t.link("d/link", t.at("d/ten"));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);

  auto props = fm::fm_props(panel, dir);
  ASSERT_TRUE(props);
  // The folder itself is not counted: the one in "dirs" is d/empty. The link counts as a file with
  // its own size, the length of its target text, and not with the ten bytes it leads to.
  EXPECT_EQ((*props)["contains"], json({{"bytes", 10 + st.st_size}, {"dirs", 1}, {"files", 2}}));
  // Keys are kept in byte order, and "contains" comes before "created".
  EXPECT_EQ(props->begin().key(), "contains");

  // This link lies beside d, not in it, so the totals compared below stay the same. Asked about
  // directly, a link to a folder is followed for the count.
  auto to_folder = fm::fm_props(panel, t.link("to-d", dir));
  ASSERT_TRUE(to_folder);
  EXPECT_TRUE((*to_folder)["link"]);
  EXPECT_TRUE((*to_folder)["dir"]);
  EXPECT_EQ((*to_folder)["contains"], (*props)["contains"]);

  auto file = fm::fm_props(panel, t.at("d/ten"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->contains("contains"));
  EXPECT_EQ((*file)["size"], 10);

  EXPECT_EQ(fm::fm_props(panel, t.at("missing")), std::unexpected(std::string("not found")));
  // Cut at the NUL, the path would name the folder d, which exists; the reply must be "not found"
  // all the same.
  EXPECT_EQ(fm::fm_props(panel, dir + std::string("\0", 1)), std::unexpected(std::string("not found")));

  // With a cap of 2, the third entry stops the count.
  auto capped = fm::fm_props_capped(panel, dir, 2);
  ASSERT_TRUE(capped);
  const auto& c = (*capped)["contains"];
  EXPECT_EQ(c["dirs"].get<int>() + c["files"].get<int>(), 2);
}

// Inside a folder the caller may not search, an entry has no status: not found, not another error.
// As root that takes another user; the test runs itself again as nobody.
TEST(fm_props, a_folder_without_search_permission) {
  // The variable tells the second run from the first. When it is set, the test only checks the
  // folder it names and returns before it could start another run.
  if (const char* locked = getenv("VELTO_LOCKED_FOLDER")) {
    const std::string inside = std::string(locked) + "/inside";
    EXPECT_EQ(fm::fm_props(panel, inside), failure("not found"));
    EXPECT_EQ(fm::fm_list(panel, locked), failure(velto::os_error_text(EACCES)));
    EXPECT_EQ(fm::fm_preview(panel, inside), failure(velto::os_error_text(EACCES)));
    // Unlike the listing, a search from a folder that cannot be read is no error: it ends
    // complete, with nothing found.
    EXPECT_EQ(fm::fm_search(panel, locked, "", std::nullopt),
              fw::reply(json{{"complete", true}, {"entries", json::array()}}));
    return;
  }
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root and setpriv to act as another user";
  temp_tree t;  // 0700 and ours: nobody may not search it
  t.file("inside", "x");
  // readlink writes no terminating NUL. The zeroed buffer and the size less one make sure that one
  // follows the path.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The other user must be able to reach and run this program. Trying that first turns a closed
  // build folder into a skip, not a failure of the run below.
  if (std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" + std::string(self) + "'")
                      .c_str()) != 0)
    GTEST_SKIP() << "nobody may not run this test's program from here";
  // The filter limits the second run to this test, and the variable sends it into the branch at
  // the top. Failed expectations there give a nonzero exit status, which the check below sees.
  const std::string command = "VELTO_LOCKED_FOLDER='" + t.at() +
                              "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                              "' --gtest_filter=fm_props.a_folder_without_search_permission";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
