#include "src/file_manager/preview.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/unique_fd.hpp"
#include "src/file_manager/file_entry.hpp"

namespace velto::file_manager {

namespace {

// Up to `cap` + 1 bytes, so that a file that grew past its status size (or a device of size 0 that
// never ends) is still seen as too big without reading it all.
std::expected<std::string, int> read_up_to(int fd, std::uint64_t cap) {
  std::string data;
  char buffer[65536];
  while (data.size() <= cap) {
    const std::size_t want = std::min<std::uint64_t>(sizeof buffer, cap + 1 - data.size());
    ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

nlohmann::json media_reply(const std::string& data, std::string_view mime) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  nlohmann::json reply{{"data", encoded}, {"kind", "media"}, {"mime", mime}};
  g_free(encoded);
  return reply;
}

}  // namespace

std::optional<std::string_view> media_type(std::string_view extension) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
      {"webp", "image/webp"},  {"bmp", "image/bmp"},  {"avif", "image/avif"},     {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"}, {"mp4", "video/mp4"},  {"webm", "video/webm"},     {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},    {"wav", "audio/wav"},  {"pdf", "application/pdf"},
  };
  for (const auto& [ext, mime] : table)
    if (ext == extension) return mime;
  return std::nullopt;
}

std::expected<nlohmann::json, std::string> preview_file(std::string_view path) {
  if (has_nul(path)) return failed(EINVAL);
  const std::string c_path(path);
  struct stat st;
  if (stat(c_path.c_str(), &st) != 0) return failed(errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto mime = media_type(lower_extension(path));
  if (mime && size > media_cap) return nlohmann::json{{"kind", "big"}};

  // Never blocking: a FIFO without a writer reads as empty instead of holding the main thread.
  unique_fd fd(open(c_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return failed(errno);

  if (mime) {
    auto data = read_up_to(fd.get(), media_cap);
    if (!data) return failed(data.error());
    if (data->size() > media_cap) return nlohmann::json{{"kind", "big"}};
    return media_reply(*data, *mime);
  }

  std::string bytes(std::min<std::uint64_t>(size, text_cap), '\0');
  ssize_t n;
  do {
    n = read(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return failed(errno);
  bytes.resize(static_cast<std::size_t>(n));
  if (std::string_view(bytes).substr(0, zero_window).find('\0') != std::string_view::npos)
    return nlohmann::json{{"kind", "binary"}};
  const bool truncated = static_cast<std::uint64_t>(n) < size;
  return nlohmann::json{{"kind", "text"}, {"text", lossy_utf8(bytes)}, {"truncated", truncated}};
}

}  // namespace velto::file_manager
