/*
 * Checks how the file manager's places and drives are built from the home folder, the user
 * directories file and the mounts table. Most tests call roots_from, which takes the contents of
 * both files as text, so odd lines can be tried without touching the system. Folders are real,
 * because a place whose folder is missing is left out. The last test goes through the command,
 * which finds its inputs by way of HOME.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "src/file_manager/commands.hpp"
#include "src/file_manager/places.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/file_manager_calls.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::file_manager::roots_from;
using velto::test::temp_tree;

using velto::test::failure;
constexpr std::string_view file_manager_panel = velto::test::file_manager_panel;

json place(const char* id, const std::string& path) {
  return {{"id", id}, {"path", path}};
}
json drive(const char* name, const char* path) {
  return {{"name", name}, {"path", path}};
}

TEST(fm_roots, places_from_the_user_directories_file) {
  temp_tree t;
  const std::string home = t.dir("home");
  for (const char* d :
       {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos", "Bilder", "My Docs"})
    t.dir(std::string("home/") + d);
  const std::string elsewhere = t.dir("data/music");

  // Each row names only the places that differ from the defaults: another path, or "" for left out.
  using changes = std::map<std::string, std::string>;
  // "differ" is keyed by the id of a place. An id it does not name is expected at its default
  // folder below home.
  struct row {
    const char* name;
    std::string user_dirs;
    changes differ;
  };
  // Quotes are optional and a carriage return at the end is dropped. Blanks inside quotes belong
  // to the value: " $HOME/Music" does not begin with $HOME, names no folder and so loses its
  // place. An empty value, or a key without "=", leaves the default standing.
  const row rows[] = {
      {"no file", "", {}},
      {"values replace the defaults, in the table's order, whatever the file's",
       "XDG_MUSIC_DIR=\"" + elsewhere +
           "\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\r\nXDG_DOCUMENTS_DIR=$HOME/My Docs\n",
       {{"documents", home + "/My Docs"}, {"pictures", home + "/Bilder"}, {"music", elsewhere}}},
      {"home itself is not a place, quoted or not, with a trailing slash",
       "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=$HOME/.\n",
       {{"desktop", ""}, {"documents", ""}}},
      {"a missing folder is left out, the default not tried instead",
       "XDG_MUSIC_DIR=\"/nowhere/music\"\n",
       {{"music", ""}}},
      {"empty values keep the default", "XDG_VIDEOS_DIR=\nXDG_MUSIC_DIR=\"\"\nXDG_DESKTOP_DIR\n", {}},
      {"only a line that begins with the key counts, the first one only",
       "  XDG_MUSIC_DIR=\"/nowhere\"\n#XDG_VIDEOS_DIR=\"/nowhere\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
       "XDG_PICTURES_DIR=\"/nowhere\"\n",
       {{"pictures", home + "/Bilder"}}},
      {"Unicode white space around the quotes is trimmed, blanks inside them are kept",
       "XDG_VIDEOS_DIR=\u00A0\"$HOME/Bilder\"\t \nXDG_MUSIC_DIR=\" $HOME/Music\"\n",
       {{"videos", home + "/Bilder"}, {"music", ""}}},
  };
  const std::pair<const char*, const char*> defaults[] = {
      {"desktop", "Desktop"},   {"documents", "Documents"}, {"downloads", "Downloads"},
      {"pictures", "Pictures"}, {"music", "Music"},         {"videos", "Videos"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    json places = roots_from(home, r.user_dirs, "")["places"];
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places[0], place("home", home));
    // Home is checked on its own and taken off, so the rest can be compared with a list built from
    // the defaults alone.
    places.erase(places.begin());
    json expected = json::array();
    for (const auto& [id, folder] : defaults) {
      auto change = r.differ.find(id);
      // With no change the default path is expected, and with "" nothing is added. The loop
      // follows the defaults, so the comparison also checks that the order of the file's lines has
      // no effect.
      const std::string path = change == r.differ.end() ? home + "/" + folder : change->second;
      if (!path.empty()) expected.push_back(place(id, path));
    }
    EXPECT_EQ(places, expected);
  }
}

TEST(fm_roots, drives_from_the_mounts_table) {
  // The table writes blank, tab, newline and backslash as octal escapes, and only these four are
  // decoded. In back\134040slash the \134 becomes a backslash, and the 040 after it is not read
  // again as an escape. Runs of blanks or a tab separate fields as well, and a mount listed twice
  // gives two drives. The tmpfs, /mnt itself, the line cut short and the path under /home give
  // none.
  const char* mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n"
      "/dev/sdc1 /media/u/a\\134b ext4 rw 0 0\n"
      "/dev/sdc2 /run/media/u/tab\\011and\\012line ext4 rw 0 0\n"
      "/dev/sdd1 /media/u/not\\041decoded ext4 rw 0 0\n"
      "/dev/sdd2 /media/u/back\\134040slash ext4 rw 0 0\n"
      "tmpfs /mnt/ram tmpfs rw 0 0\n"
      "/dev/sde1 /mnt ext4 rw 0 0\n"
      "/dev/sde2   /mnt/usb\tvfat rw 0 0\n"
      "/dev/sde2 /mnt/usb vfat rw 0 0\n"
      "/dev/sdf1 /media/short\n"
      "/dev/sdf2 /home/u/media ext4 rw 0 0\n";
  const json expected = {drive("/", "/"),
                         drive("My Disk", "/media/u/My Disk"),
                         drive("a\\b", "/media/u/a\\b"),
                         drive("tab\tand\nline", "/run/media/u/tab\tand\nline"),
                         drive("not\\041decoded", "/media/u/not\\041decoded"),
                         drive("back\\040slash", "/media/u/back\\040slash"),  // one pass, left to right
                         drive("usb", "/mnt/usb"),
                         drive("usb", "/mnt/usb")};
  EXPECT_EQ(roots_from("", "", mounts)["drives"], expected);
  // Without any mounts the root is still offered, and in the table above it appears once, not
  // twice.
  EXPECT_EQ(roots_from("", "", "")["drives"], json::array({drive("/", "/")}));
}

TEST(fm_roots, unset_home_looks_up_bare_names_here) {
  temp_tree t;
  t.dir("Music");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(t.at().c_str()), 0);
  // An empty home gives the bare name "Music", not "/Music", so it is looked up in the working
  // folder. The result is kept, so that folder can be restored before anything is checked.
  const json roots = roots_from("", "", "");
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(roots["places"], json::array({place("home", ""), place("music", "Music")}));
  EXPECT_EQ(roots["sep"], "/");
}

TEST(fm_roots, the_command_reads_home_and_ignores_a_user_dirs_file_that_is_not_text) {
  temp_tree t;
  const std::string home = t.dir("home");
  t.dir("home/Bilder");
  t.dir("home/Music");
  velto::test::environment_guard guard({"HOME"});
  setenv("HOME", home.c_str(), 1);

  t.file("home/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  auto roots = velto::file_manager::fm_roots(file_manager_panel);
  ASSERT_TRUE(roots);
  // Only Bilder and Music exist below this home, so the other defaults drop out.
  EXPECT_EQ((*roots)["places"], json::array({place("home", home), place("pictures", home + "/Bilder"),
                                             place("music", home + "/Music")}));
  // The command reads the mounts of the machine it runs on, so only the first drive can be
  // foretold.
  EXPECT_EQ((*roots)["drives"][0], drive("/", "/"));
  EXPECT_EQ((*roots)["sep"], "/");

  // The lone byte E9 is not valid UTF-8. Though it stands in a comment line, the whole file is
  // ignored: pictures falls back to its default folder, which does not exist here, and is left
  // out.
  t.file("home/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n# caf\xE9\n");
  roots = velto::file_manager::fm_roots(file_manager_panel);
  ASSERT_TRUE(roots);
  EXPECT_EQ((*roots)["places"], json::array({place("home", home), place("music", home + "/Music")}));

  unsetenv("HOME");
  roots = velto::file_manager::fm_roots(file_manager_panel);
  ASSERT_TRUE(roots);
  // An unset HOME does not make the command fail; the home place stays first, with an empty path.
  EXPECT_EQ((*roots)["places"][0], place("home", ""));
}

}  // namespace
