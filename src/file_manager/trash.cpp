#include "src/file_manager/trash.hpp"

#include <gio/gio.h>

namespace velto::file_manager {

std::expected<void, std::string> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  std::string text = std::string(trash_failure_prefix) + (error ? error->message : "");
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace velto::file_manager
