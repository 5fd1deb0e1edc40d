/*
 * Feeds files, links, a device and a FIFO to the preview command and checks the kind of reply:
 * text, binary, media or big. A known media extension leads to base64 data or, past a size cap, to
 * "big"; other files are judged by their first bytes and returned as text up to a second cap.
 * Special files are there to show that the command ends. Failures must carry the system's error
 * text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "src/common/os_error.hpp"
#include "src/file_manager/commands.hpp"
#include "tests/support/file_manager_calls.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::test::temp_tree;
namespace fm = velto::file_manager;

using velto::test::failure;
constexpr std::string_view panel = velto::test::file_manager_panel;

fw::reply preview(const std::string& path) {
  return fm::fm_preview(panel, path);
}

// The zero lands at index "at", counted from 0, so "at" must be less than "size" for it to be part
// of the content.
std::string with_zero_at(std::size_t size, std::size_t at) {
  std::string s(size, 'a');
  s[at] = '\0';
  return s;
}

TEST(fm_preview, text_and_binary) {
  temp_tree t;
  const std::string big_text(300'000, 'x');
  // "é" is two bytes; put its first byte last in the 262,144 that are read.
  std::string cut(262'143, 'a');
  cut += "\xC3\xA9tail";

  struct row {
    const char* name;
    std::string content;
    json expected;
  };
  // The first 8,000 bytes decide between text and binary: a zero at index 7999 is the last that
  // counts, one at 8000 stays in the text. A cut character leaves the single byte C3, which
  // becomes U+FFFD, so that text is 262,143 letters and three more bytes.
  const row rows[] = {
      {"empty", "", {{"kind", "text"}, {"text", ""}, {"truncated", false}}},
      {"zero at 7999", with_zero_at(9000, 7999), {{"kind", "binary"}}},
      {"zero at 0", std::string(1, '\0'), {{"kind", "binary"}}},
      {"zero at 8000",
       with_zero_at(8001, 8000),
       {{"kind", "text"}, {"text", with_zero_at(8001, 8000)}, {"truncated", false}}},
      {"300000 bytes",
       big_text,
       {{"kind", "text"}, {"text", big_text.substr(0, 262'144)}, {"truncated", true}}},
      {"a character cut",
       cut,
       {{"kind", "text"}, {"text", std::string(262'143, 'a') + "\xEF\xBF\xBD"}, {"truncated", true}}},
      {"not UTF-8", "caf\xE9", {{"kind", "text"}, {"text", "caf\xEF\xBF\xBD"}, {"truncated", false}}},
      // An image without a media name is judged by its bytes.
      {"png-without-extension", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {{"kind", "binary"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The row names double as file names. They contain no dot, so no extension can turn a row into
    // media.
    auto reply = preview(t.file(r.name, r.content));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, r.expected);
  }
}

TEST(fm_preview, media_by_extension_alone) {
  temp_tree t;
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  auto photo = preview(t.file("photo.JPG", bytes));
  ASSERT_TRUE(photo);
  EXPECT_EQ((*photo)["kind"], "media");
  EXPECT_EQ((*photo)["mime"], "image/jpeg");
  const std::string data = (*photo)["data"];
  // Base64 makes 4 characters of each 3 bytes or part of them: 1000 bytes are 334 groups, and 334
  // * 4 = 1336.
  EXPECT_EQ(data.size(), 1336u);
  EXPECT_EQ(data.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(data.substr(0, 8), "AAcOFRwj");  // bytes 0, 7, 14, 21, 28, 35
  EXPECT_EQ(data.substr(1332), "UQ==");      // 1000 = 3 * 333 + 1: one byte, two "=" to fill

  struct row {
    const char* name;
    const char* mime;
  };
  const row types[] = {{"a.svg", "image/svg+xml"},   {"b.Ico", "image/x-icon"}, {"c.mp3", "audio/mpeg"},
                       {"d.PDF", "application/pdf"}, {"e.webm", "video/webm"},  {"f.avif", "image/avif"}};
  for (const row& r : types) {
    // The content is three letters in each case, so the type can come only from the name, in
    // whatever case its extension is written.
    auto reply = preview(t.file(r.name, "abc"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json({{"data", "YWJj"}, {"kind", "media"}, {"mime", r.mime}})) << r.name;
  }
}

TEST(fm_preview, big_media_and_what_must_not_hang) {
  temp_tree t;
  const std::string clip = t.file("clip.mp4");
  ASSERT_EQ(truncate(clip.c_str(), 13'000'000), 0);  // sparse: decided by its size, never read
  EXPECT_EQ(preview(clip), fw::reply(json{{"kind", "big"}}));
  const std::string edge = t.file("edge.png");
  // 12,582,912 bytes is 12 * 1024 * 1024. A file of exactly this size is still sent as media; the
  // cap is the largest size allowed.
  ASSERT_EQ(truncate(edge.c_str(), 12'582'912), 0);
  auto at_cap = preview(edge);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ((*at_cap)["kind"], "media");

  // A device of size 0 under a media name stops after the cap instead of reading on forever.
  EXPECT_EQ(preview(t.link("x.mp4", "/dev/zero")), fw::reply(json{{"kind", "big"}}));

  // A FIFO without a writer must not hold the main thread; run it aside so a fault fails, not hangs.
  const std::string fifo = t.at("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return preview(fifo); });
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The future from std::async waits for its thread when destroyed, so leaving the test while
    // the preview is stuck would hang too. Opening the other end for writing releases the reader.
    close(open(fifo.c_str(), O_WRONLY));  // let the stuck open go, so the test fails instead of hanging
    FAIL() << "the preview of a FIFO blocked";
  }
  EXPECT_EQ(pending.get(), fw::reply(json{{"kind", "text"}, {"text", ""}, {"truncated", false}}));

  // Files in /proc report a size of 0 though reading them gives text. The preview shows this one
  // as empty and not truncated.
  EXPECT_EQ(preview("/proc/self/status"),
            fw::reply(json{{"kind", "text"}, {"text", ""}, {"truncated", false}}));
}

TEST(fm_preview, failures) {
  temp_tree t;
  // A folder with a media extension must fail just as the plain one does, so both ways through the
  // preview are tried.
  const std::string folder = t.dir("a.png");
  t.dir("plain");
  EXPECT_EQ(preview(folder), std::unexpected(velto::os_error_text(EISDIR)));
  EXPECT_EQ(preview(t.at("plain")), std::unexpected(velto::os_error_text(EISDIR)));
  EXPECT_EQ(preview(t.at("missing.txt")), std::unexpected(velto::os_error_text(ENOENT)));
  EXPECT_EQ(preview(t.file("f.txt", "x") + std::string("\0", 1)),
            std::unexpected(std::string("Invalid argument (os error 22)")));
}

}  // namespace
