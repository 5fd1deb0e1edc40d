#include "src/common/dir_handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "tests/support/temp_tree.hpp"

namespace {

using velto::dir_handle;
using velto::unique_fd;
using velto::test::temp_tree;

std::set<std::string> names(dir_handle& dir) {
  std::set<std::string> found;
  while (const dirent* entry = dir.next()) found.insert(entry->d_name);
  return found;
}

TEST(dir_handle, lists_entries_without_dot_entries_and_again_after_rewind) {
  temp_tree tree;
  tree.file("a");
  tree.dir("b");
  dir_handle dir(tree.at());
  ASSERT_TRUE(dir);
  EXPECT_EQ(names(dir), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(dir.next(), nullptr);
  dir.rewind();
  EXPECT_EQ(names(dir), (std::set<std::string>{"a", "b"}));
  struct stat st {};
  EXPECT_EQ(fstatat(dir.fd(), "b", &st, 0), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(dir_handle, none_for_what_is_no_folder) {
  temp_tree tree;
  EXPECT_FALSE(dir_handle(tree.at("missing")));
  EXPECT_FALSE(dir_handle(unique_fd()));
  EXPECT_FALSE(dir_handle());
}

// A descriptor that cannot become a stream is not leaked: the handle closes it.
TEST(dir_handle, closes_a_descriptor_it_could_not_adopt) {
  temp_tree tree;
  const int fd = open(tree.file("plain").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(dir_handle(unique_fd(fd)));
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(dir_handle, owns_the_adopted_descriptor_and_moves) {
  temp_tree tree;
  tree.file("x");
  const int fd = open(tree.at().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  dir_handle first(unique_fd{fd});
  ASSERT_TRUE(first);
  EXPECT_EQ(first.fd(), fd);
  dir_handle second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(names(second), (std::set<std::string>{"x"}));
  second = dir_handle();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
