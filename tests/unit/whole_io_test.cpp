#include "src/common/whole_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tests/support/temp_tree.hpp"

namespace {

using velto::test::temp_tree;

// More than one pipe's worth, so the writes come back short and must be carried on.
std::string large_text() {
  std::string text;
  for (int i = 0; text.size() < 600 * 1024; ++i) text += std::to_string(i) + ",";
  return text;
}

TEST(write_all, every_byte_through_short_writes) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string text = large_text();
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  EXPECT_EQ(velto::write_all(ends[1], text), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, text);
}

TEST(write_all, error_number_of_a_failed_write) {
  temp_tree tree;
  const int fd = open(tree.file("read-only", "x").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(velto::write_all(fd, "y"), EBADF);
  EXPECT_EQ(velto::write_all(fd, ""), 0);
  close(fd);
}

TEST(copy_all, whole_file_larger_than_its_buffer) {
  temp_tree tree;
  const std::string text = large_text();
  const int in = open(tree.file("from", text).c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(tree.at("to").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(velto::copy_all(in, out), 0);
  close(out);
  EXPECT_EQ(temp_tree::read(tree.at("to")), text);
  EXPECT_EQ(velto::copy_all(in, in), 0);  // at its end: nothing more to read
  const int folder = open(tree.at().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(velto::copy_all(folder, out), EISDIR);
  close(folder);
  close(in);
}

}  // namespace
