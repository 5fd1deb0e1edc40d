// The store's and the self-update's page commands, over explicit inputs: the slot from the state
// manager, the arguments the dispatcher has read, and what they need of the loop (an event sink, an exit
// requester, the runtime). The begin, chunk, cancel and launch commands run on the main thread; the
// listing on a task; the two installs on a thread of their own, as they wait for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "framework/runtime.hpp"
#include "src/dravik/install.hpp"
#include "src/dravik/slots.hpp"

namespace velto::dravik {

// Hands an event with its payload, already written as JSON text, to every listening page. False when it
// could not; empty where no loop runs.
using event_sink = std::function<bool(std::string event, std::string payload_json)>;
// Asks the event loop to end with this exit code; false when the request cannot be delivered. Must stay
// usable on another thread after the call has been answered.
using exit_requester = std::function<bool(int code)>;

inline constexpr const char* update_progress_event = "velto://update-progress";

// What the user is asked before a downloaded file is started or installed as a program.
struct install_question {
  std::string file_name;        // the cleaned installer name
  std::uint64_t size = 0;       // in bytes
  std::string origin;           // of the page that asked, as the engine named it
  std::string window_label;     // the calling window, which the question is shown over
  bool system_package = false;  // a Debian package: installed for the whole computer, as administrator
};
// A closed or dismissed question is a no; `already_asking` when the window shows another question, which
// this one would be stacked on (a page could line up questions under the user's clicks).
enum class answer { yes, no, already_asking };
// The user's answer. It blocks until answered, so it is never called on the main thread. Nothing the page
// sends can answer it.
using confirmer = std::function<answer(const install_question&)>;

inline constexpr const char* cancelled = "cancelled by the user";
inline constexpr const char* already_asking = "another install is waiting for the user";

// What the installs need besides the slot and the page's arguments. Without a confirmer (no loop runs)
// every question is answered no.
struct install_env {
  package_tools tools;
  confirmer confirm;
};

// A page sends no size with its begin, or lies about it, so the slot caps what it keeps on disk even
// then: the largest packages the platform ships are a few hundred MiB, and the temporary folder is
// often in memory. 4 GiB is an order of magnitude above any real one and still far from filling a disk.
inline constexpr std::uint64_t download_ceiling = std::uint64_t{4} << 30;

fw::reply velto_dravik_begin(dravik_download_slot& slot, const std::string& filename,
                             std::optional<std::uint64_t> total);
fw::reply velto_dravik_chunk(dravik_download_slot& slot, const std::string& data);
fw::reply velto_dravik_cancel(dravik_download_slot& slot);

// Blocks until the install has ended (the user's answer, pkexec waiting for the administrator): never on
// a shared worker. An AppImage and a Debian package are both asked about first; pkexec's own prompt for
// the administrator follows a yes.
fw::reply velto_dravik_install(dravik_download_slot& slot, const std::optional<std::string>& kind,
                               const fw::caller& from, const install_env& env);
// A task body: the folder is read in the runtime's pool for blocking work, waited for here.
fw::reply velto_dravik_installed(fw::async_runtime& runtime);

fw::reply velto_dravik_launch(const std::string& path);

fw::reply velto_update_begin(update_download_slot& slot, const std::string& filename,
                             std::optional<std::uint64_t> total);
fw::reply velto_update_chunk(update_download_slot& slot, const std::string& data, const event_sink& emit);
// Asks the user first, blocking until answered (so never on the main thread or a shared worker); on a
// yes the download leaves its slot as it was when asked, the installer runs, and the shell asks to exit
// with 0 some 0.9 s later.
fw::reply velto_update_install(update_download_slot& slot, const fw::caller& from, const confirmer& confirm,
                               const exit_requester& request_exit);

// At the shell's end: the pending download of each slot, which no install took, is deleted.
void drop_pending_download(dravik_download_slot& slot);
void drop_pending_download(update_download_slot& slot);

// Sleeps `delay`, then asks for exit code 0; when that cannot be delivered, ends the process with 0.
void delayed_exit_thread(exit_requester request_exit,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(900));

}  // namespace velto::dravik
