#include "src/dravik/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/common/spawn.hpp"
#include "src/common/unique_fd.hpp"
#include "src/common/whole_io.hpp"
#include "src/dravik/base64.hpp"
#include "src/dravik/download_folder.hpp"
#include "src/dravik/install.hpp"
#include "src/dravik/records.hpp"

namespace velto::dravik {

namespace {

using json = nlohmann::json;
using slot_lock = fw::guarded<download_slot>;

fw::reply refused(std::string text) {
  return std::unexpected(std::move(text));
}

// The file is created before the slot is locked, so a slow disk never holds the lock. The download it
// replaces goes: nothing could reach it any more. One an install has taken is no longer in the slot.
fw::reply begin(slot_lock& slot, std::string_view subfolder, const std::string& filename,
                std::optional<std::uint64_t> total) {
  auto name = clean_installer_name(filename);
  if (!name) return refused(name.error());
  auto path = create_download_file(subfolder, *name);
  if (!path) return refused(path.error());
  auto replaced = slot.with_lock([&](download_slot& s) {
    return std::exchange(s, {*path, total.value_or(0), 0}).path;
  });
  if (!replaced) {
    remove_download(*path);
    return refused(poisoned);
  }
  if (*replaced) remove_download(**replaced);
  return json(lossy_utf8(*path));
}

// A pending download goes with its folder; false when the slot is broken.
bool drop_pending(slot_lock& slot) {
  auto dropped = slot.with_lock([](download_slot& s) { return std::exchange(s, {}).path; });
  if (!dropped) return false;
  if (*dropped) remove_download(**dropped);
  return true;
}

// A taken download becomes the pending one again when no begin has taken its place since; else it goes.
void give_back(slot_lock& slot, const download_slot& download) {
  auto kept = slot.with_lock([&](download_slot& s) {
    if (s.path) return false;
    s = download;
    return true;
  });
  if (!kept || !*kept) remove_download(*download.path);
}

struct counts {
  std::uint64_t received = 0, total = 0;
};

// The lock is held from opening to closing, so a cancel or a begin never meets a half-appended chunk;
// received grows only once every byte is in the file.
std::expected<counts, std::string> append_chunk(slot_lock& slot, const std::string& data) {
  auto bytes = decode_base64_chunk(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto appended = slot.with_lock([&](download_slot& s) -> std::expected<counts, std::string> {
    if (!s.path) return std::unexpected(std::string("no download in progress"));
    // Refused whole, before a byte is written: the slot keeps what it had, so the page may still cancel.
    if (s.total != 0 && bytes->size() > s.total - std::min(s.received, s.total))
      return std::unexpected(std::string("more data than announced"));
    if (bytes->size() > download_ceiling - std::min(s.received, download_ceiling))
      return std::unexpected(std::string("download too large"));
    unique_fd file(open(s.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(os_error_text(errno));
    if (int e = write_all(file.get(), *bytes)) return std::unexpected(os_error_text(e));
    s.received += bytes->size();
    return counts{s.received, s.total};
  });
  if (!appended) return std::unexpected(std::string(poisoned));
  return *appended;
}

// The user's say, with what they need to judge it; no confirmer is a no.
answer ask_user(const confirmer& confirm, const std::string& path, std::uint64_t size, const fw::caller& from,
                bool system_package) {
  if (!confirm) return answer::no;
  return confirm(
      {std::string(file_name(path).value_or("")), size, from.origin, from.window_label, system_package});
}

fw::reply not_agreed(answer said) {
  return refused(said == answer::already_asking ? already_asking : cancelled);
}

bool complete(const std::string& path, std::uint64_t received) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_size != 0 &&
         static_cast<std::uint64_t>(status.st_size) == received;
}

}  // namespace

fw::reply velto_dravik_begin(dravik_download_slot& slot, const std::string& filename,
                             std::optional<std::uint64_t> total) {
  return begin(slot.slot, store_folder, filename, total);
}

fw::reply velto_update_begin(update_download_slot& slot, const std::string& filename,
                             std::optional<std::uint64_t> total) {
  return begin(slot.slot, update_folder, filename, total);
}

fw::reply velto_dravik_chunk(dravik_download_slot& slot, const std::string& data) {
  auto now = append_chunk(slot.slot, data);
  if (!now) return refused(now.error());
  return json(now->received);
}

fw::reply velto_update_chunk(update_download_slot& slot, const std::string& data, const event_sink& emit) {
  auto now = append_chunk(slot.slot, data);
  if (!now) return refused(now.error());
  // After unlocking: a page slow to take the event never holds up the next chunk. A lost event is fine,
  // the next one carries the whole count.
  if (emit) emit(update_progress_event, update_progress_text(now->received, now->total));
  return json(now->received);
}

fw::reply velto_dravik_cancel(dravik_download_slot& slot) {
  if (!drop_pending(slot.slot)) return refused(poisoned);
  return json(nullptr);
}

void drop_pending_download(dravik_download_slot& slot) {
  (void)drop_pending(slot.slot);
}

void drop_pending_download(update_download_slot& slot) {
  (void)drop_pending(slot.slot);
}

fw::reply velto_dravik_install(dravik_download_slot& slot, const std::optional<std::string>& kind,
                               const fw::caller& from, const install_env& env) {
  // Taken out first: whatever happens next, the slot is free for the next download.
  auto taken = slot.slot.with_lock([](download_slot& s) -> std::optional<download_slot> {
    if (!s.path) return std::nullopt;
    download_slot out = s;
    s.path.reset();
    return out;
  });
  if (!taken) return refused(poisoned);
  if (!*taken) return refused("no download in progress");
  const download_slot& download = **taken;
  if (!complete(*download.path, download.received) ||
      (download.total != 0 && download.total != download.received)) {
    remove_download(*download.path);
    return refused("incomplete download");
  }
  const bool appimage = installs_as_appimage(*download.path, kind.value_or(""));
  if (appimage || ends_with_ascii_ci(*download.path, ".deb")) {
    answer said = ask_user(env.confirm, *download.path, download.received, from, !appimage);
    // Not asked at all: the page may try again once the other question is answered.
    if (said == answer::already_asking) give_back(slot.slot, download);
    // The slot has let go of the file already, so nothing else would ever delete it after a no.
    if (said == answer::no) remove_download(*download.path);
    if (said != answer::yes) return not_agreed(said);
  }
  return install_addon_package(*download.path, kind.value_or(""), env.tools);
}

fw::reply velto_dravik_installed(fw::async_runtime& runtime) {
  return runtime.spawn_blocking([] { return list_installed_addons(); }).get();
}

fw::reply velto_dravik_launch(const std::string& path) {
  std::string program = path;
  program.erase(0, program.find_first_not_of('"'));
  program.erase(program.find_last_not_of('"') + 1);
  // ASCII lower-casing is enough: no other letter lower-cases to these, and Persian has no case.
  const std::string lower = ascii_lower(program);
  if (lower.find("velto") == std::string::npos && lower.find("ولتو") == std::string::npos)
    return refused("not a Velto program");
  // A NUL would cut the path short in the system call: the word checked above would not be in it.
  if (program.find('\0') != std::string::npos) return refused("not installed");
  // Only what the store installed: a file directly in the programs folder once links and ".." are
  // resolved, so neither a traversal nor a link placed there reaches a program elsewhere. One that does
  // not resolve at all (gone, a loop of links, a folder we may not search, too long) is not installed.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(program.c_str(), nullptr), free);
  if (!resolved) return refused("not installed");
  auto folder = applications_folder();
  std::unique_ptr<char, decltype(&free)> programs(folder ? realpath(folder->c_str(), nullptr) : nullptr,
                                                  free);
  const std::string target = resolved.get();
  if (!programs || parent_path(target) != std::string_view(programs.get()))
    return refused("not a Velto program");
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) return refused("not installed");
  if (!S_ISREG(status.st_mode)) return refused("not a Velto program");
  auto child = spawn_program({target}, child_streams::inherit, program_lookup::exact_path);
  if (!child) return refused(child.error());
  reap_later(*child);
  return json(nullptr);
}

fw::reply velto_update_install(update_download_slot& slot, const fw::caller& from, const confirmer& confirm,
                               const exit_requester& request_exit) {
  // Copied, not taken: after a no or any failure before the start the page may send more and try again.
  auto pending = slot.slot.with_lock([](download_slot& s) { return s; });
  if (!pending) return refused(poisoned);
  if (!pending->path) return refused("no download in progress");
  const std::string& path = *pending->path;
  if (!complete(path, pending->received)) return refused("incomplete download");
  if (pending->total != 0 && pending->total != pending->received) return refused("size mismatch");
  // The download stays pending after a no, as after any other failure.
  if (answer said = ask_user(confirm, path, pending->received, from, false); said != answer::yes)
    return not_agreed(said);
  // The slot stayed open to chunks and begins while the user was asked: the yes holds only for the file
  // as they saw it, and once taken out nothing the page sends reaches it.
  auto taken = slot.slot.with_lock([&](download_slot& s) {
    if (s.path != pending->path || s.received != pending->received || !complete(path, s.received))
      return false;
    s = {};
    return true;
  });
  if (!taken) return refused(poisoned);
  if (!*taken) return refused("incomplete download");

  const std::string name = ascii_lower(file_name(path).value_or(""));
  std::vector<std::string> argv{"xdg-open", path};
  program_lookup lookup = program_lookup::search_path;
  if (name.ends_with(".exe") || name.ends_with(".msi")) {
    argv = {path, "/S", "/UPDATE", "/R"};
    lookup = program_lookup::exact_path;
  } else if (name.ends_with(".appimage")) {
    chmod(path.c_str(), 0755);  // a failure shows at the start just below
    argv = {path};
    lookup = program_lookup::exact_path;
  }
  auto child = spawn_program(argv, child_streams::output_to_null, lookup);
  if (!child) {
    give_back(slot.slot, *pending);
    return refused("Failed to start installer: " + child.error());
  }
  reap_later(*child);

  try {
    std::thread(delayed_exit_thread, request_exit, std::chrono::milliseconds(900)).detach();
  } catch (const std::system_error&) {
    // No thread for the pause: the installer is running already, so leave at once rather than never.
    delayed_exit_thread(request_exit, std::chrono::milliseconds(0));
  }
  return json(lossy_utf8(path));
}

void delayed_exit_thread(exit_requester request_exit, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (request_exit && request_exit(0)) return;
  // The loop is gone or never ran: nothing else would end the process, and the installer needs it gone.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace velto::dravik
