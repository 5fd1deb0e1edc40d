#include "src/main/dispatcher.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "framework/args.hpp"
#include "framework/errors.hpp"
#include "src/common/os_error.hpp"
#include "src/dravik/commands.hpp"
#include "src/file_manager/commands.hpp"
#include "src/main/gate_ready.hpp"
#include "src/main/own_page.hpp"
#include "src/main/signin_settings.hpp"
#include "src/main/speech.hpp"
#include "src/main/window_commands.hpp"
#include "src/remote/commands.hpp"
#include "src/remote/engine.hpp"
#include "src/signin/commands.hpp"
#include "src/system_monitor/commands.hpp"
#include "src/terminal/commands.hpp"

namespace velto {

namespace {

namespace args = fw::args;
namespace fm = file_manager;
namespace sm = system_monitor;
namespace dk = dravik;

// own_thread: for the installs, which wait for a person (a password prompt, a dialog) for as long as
// that takes; on a task worker four of them would stall every other task command meanwhile.
enum class run_on { main, task, own_thread };

// Reads the command's inputs in table order, then runs its body.
using handler = fw::reply (*)(fw::call&, const dispatch_env&);

struct route {
  std::string_view name;
  run_on kind;
  handler run;
};

// Reading has no side effects, so all inputs may be read up front; the first in table order that could
// not be read is the one that answers.
template <class... T>
std::optional<std::string> first_error(const std::expected<T, std::string>&... inputs) {
  std::optional<std::string> error;
  ((error || inputs.has_value() ? void() : void(error = inputs.error())), ...);
  return error;
}

// The calling web view with its own window; every web view of ours has one, but a call from a view
// the framework cannot place gets the no-window error.
std::expected<const fw::caller*, std::string> calling_window(const fw::call& c) {
  if (c.from.window_label.empty()) return std::unexpected(fw::errors::no_window(c.name));
  return &c.from;
}

template <class T>
std::expected<T*, std::string> state(const fw::call& c, const dispatch_env& env, std::string_view field) {
  if (T* found = env.states.try_state<T>()) return found;
  return std::unexpected(fw::errors::state_not_managed(c.name, field));
}

// The state `T` alone, then `run` with it.
template <class T, class Run>
fw::reply state_then(fw::call& c, const dispatch_env& env, std::string_view field, Run&& run) {
  auto found = state<T>(c, env, field);
  if (!found) return std::unexpected(found.error());
  return run(**found);
}

// The calling window alone, then `run` with it.
template <class Run>
fw::reply window_then(fw::call& c, Run&& run) {
  auto window = calling_window(c);
  if (!window) return std::unexpected(window.error());
  return run(**window);
}

// A download's slot and the chunk of data the page sends, then `run` with both.
template <class Slot, class Run>
fw::reply slot_and_data_then(fw::call& c, const dispatch_env& env, Run&& run) {
  auto slot = state<Slot>(c, env, "slot");
  auto data = args::text(c.name, c.body, "data");
  if (auto error = first_error(slot, data)) return std::unexpected(*error);
  return run(**slot, *data);
}

// Running a command line, ending or re-prioritising processes and listing every command line are the
// own page's: the grant lets every platform page in its windows reach the system monitor's commands.
// Judged after the inputs are read, so an input error still answers first.
std::expected<void, std::string> acting_caller(const fw::call& c) {
  if (!is_own_page(c.from.window_label, c.from.origin))
    return std::unexpected(not_own_page("system monitor"));
  return {};
}

// The system monitor's state, then the command with the panel URL and it.
fw::reply monitor_then(fw::call& c, const dispatch_env& env,
                       fw::reply (*run)(std::string_view, sm::monitor_state&)) {
  return state_then<sm::monitor_state>(
      c, env, "state", [&](sm::monitor_state& monitor) { return run(env.panel_url, monitor); });
}

fw::reply read_path_then(fw::call& c, const dispatch_env& env,
                         fw::reply (*run)(std::string_view, const std::string&)) {
  auto path = args::text(c.name, c.body, "path");
  if (!path) return std::unexpected(path.error());
  return run(env.panel_url, *path);
}

fw::reply read_sources_dest_then(fw::call& c, const dispatch_env& env,
                                 fw::reply (*run)(std::string_view, const std::vector<std::string>&,
                                                  const std::string&)) {
  auto sources = args::text_list(c.name, c.body, "sources");
  auto dest = args::text(c.name, c.body, "dest");
  if (auto error = first_error(sources, dest)) return std::unexpected(*error);
  return run(env.panel_url, *sources, *dest);
}

// Where no loop runs (tests of the routing alone) a session's events have nowhere to go.
terminal::event_sink session_events(const dispatch_env& env) {
  if (!env.emit) return [](std::string, nlohmann::json) { return false; };
  return env.emit;
}

// Both gate names lead here.
fw::reply gate_open(fw::call& c, const dispatch_env& env) {
  return window_then(c, [&](const fw::caller& window) -> fw::reply {
    if (!env.windows.request) return std::unexpected(std::string(fw::errors::loop_gone));
    return velto_gate_open(window, env.windows.request);
  });
}

template <class Slot>
fw::reply begin_download(fw::call& c, const dispatch_env& env,
                         fw::reply (*run)(Slot&, const std::string&, std::optional<std::uint64_t>)) {
  auto slot = state<Slot>(c, env, "slot");
  auto filename = args::text(c.name, c.body, "filename");
  auto total = args::opt_u64(c.name, c.body, "total");
  if (auto error = first_error(slot, filename, total)) return std::unexpected(*error);
  return run(**slot, *filename, *total);
}

signin::signin_env signin_env_of(const dispatch_env& env) {
  return {env.runtime,         signin_settings(), env.panel_url, env.windows.clear_sites_then_load,
          env.signin_endpoint, is_own_page};
}

// Mint and share read their one text argument after the window, before any check of the caller.
fw::reply window_and_text_then(fw::call& c, const dispatch_env& env, const char* key,
                               fw::reply (*run)(const fw::caller&, const std::string&,
                                                const signin::signin_env&)) {
  auto window = calling_window(c);
  auto text = args::text(c.name, c.body, key);
  if (auto error = first_error(window, text)) return std::unexpected(*error);
  return run(**window, *text, signin_env_of(env));
}

// The one place where a command name meets its handler. Add a component's rows here, with the inputs
// read in the order the command takes them: the window, the app and states before page arguments.
constexpr route routes[] = {
    {"fm_list", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_list); }},
    {"fm_copy", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_sources_dest_then(c, env, fm::fm_copy); }},
    {"fm_move", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_sources_dest_then(c, env, fm::fm_move); }},
    {"fm_open", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_open); }},
    {"fm_roots", run_on::main,
     [](fw::call&, const dispatch_env& env) { return fm::fm_roots(env.panel_url); }},
    {"fm_props", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_props); }},
    {"fm_trash", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto paths = args::text_list(c.name, c.body, "paths");
       if (!paths) return std::unexpected(paths.error());
       return fm::fm_trash(env.panel_url, *paths);
     }},
    {"fm_mkdir", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_mkdir); }},
    {"fm_new_file", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_new_file); }},
    {"fm_rename", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto path = args::text(c.name, c.body, "path");
       auto name = args::text(c.name, c.body, "name");
       if (auto error = first_error(path, name)) return std::unexpected(*error);
       return fm::fm_rename(env.panel_url, *path, *name);
     }},
    {"fm_search", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto root = args::text(c.name, c.body, "root");
       auto query = args::text(c.name, c.body, "query");
       auto limit = args::opt_u64(c.name, c.body, "limit");
       if (auto error = first_error(root, query, limit)) return std::unexpected(*error);
       return fm::fm_search(env.panel_url, *root, *query, *limit);
     }},
    {"fm_preview", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return read_path_then(c, env, fm::fm_preview); }},

    {"sysmon_snapshot", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return monitor_then(c, env, sm::sysmon_snapshot); }},
    {"sysmon_processes", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto monitor = state<sm::monitor_state>(c, env, "state");
       if (auto error = first_error(monitor, acting_caller(c))) return std::unexpected(*error);
       return sm::sysmon_processes(env.panel_url, **monitor);
     }},
    {"sysmon_kill", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto monitor = state<sm::monitor_state>(c, env, "state");
       auto pid = args::u32(c.name, c.body, "pid");
       auto tree = args::opt_bool(c.name, c.body, "tree");
       if (auto error = first_error(monitor, pid, tree, acting_caller(c))) return std::unexpected(*error);
       return sm::sysmon_kill(env.panel_url, **monitor, *pid, *tree);
     }},
    {"sysmon_priority", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto pid = args::u32(c.name, c.body, "pid");
       auto level = args::text(c.name, c.body, "level");
       if (auto error = first_error(pid, level, acting_caller(c))) return std::unexpected(*error);
       return sm::sysmon_priority(env.panel_url, *pid, *level);
     }},
    {"sysmon_run", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto cmd = args::text(c.name, c.body, "cmd");
       if (auto error = first_error(cmd, acting_caller(c))) return std::unexpected(*error);
       return sm::sysmon_run(env.panel_url, *cmd);
     }},
    {"sysmon_services", run_on::main,
     [](fw::call&, const dispatch_env& env) { return sm::sysmon_services(env.panel_url); }},
    {"sysmon_startup", run_on::main,
     [](fw::call&, const dispatch_env& env) { return sm::sysmon_startup(env.panel_url); }},
    {"sysmon_app_windows", run_on::main,
     [](fw::call&, const dispatch_env& env) { return sm::sysmon_app_windows(env.panel_url); }},
    {"sysmon_gpus", run_on::main,
     [](fw::call& c, const dispatch_env& env) {
       return monitor_then(c, env, [](std::string_view panel_url, sm::monitor_state& monitor) {
         return sm::sysmon_gpus(panel_url, monitor, sm::process_gpu_sampler());
       });
     }},

    {"pty_shells", run_on::main,
     [](fw::call&, const dispatch_env& env) { return terminal::pty_shells(env.panel_url); }},
    {"pty_spawn", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto sessions = state<terminal::terminal_sessions>(c, env, "state");
       auto shell = args::opt_text(c.name, c.body, "shell");
       auto cwd = args::opt_text(c.name, c.body, "cwd");
       auto cols = args::opt_u16(c.name, c.body, "cols");
       auto rows = args::opt_u16(c.name, c.body, "rows");
       if (auto error = first_error(sessions, shell, cwd, cols, rows)) return std::unexpected(*error);
       return terminal::pty_spawn(env.panel_url, session_events(env), **sessions, *shell, *cwd, *cols, *rows);
     }},
    {"pty_write", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto sessions = state<terminal::terminal_sessions>(c, env, "state");
       auto id = args::u32(c.name, c.body, "id");
       auto data = args::text(c.name, c.body, "data");
       if (auto error = first_error(sessions, id, data)) return std::unexpected(*error);
       return terminal::pty_write(env.panel_url, **sessions, *id, *data);
     }},
    {"pty_resize", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto sessions = state<terminal::terminal_sessions>(c, env, "state");
       auto id = args::u32(c.name, c.body, "id");
       auto cols = args::u16(c.name, c.body, "cols");
       auto rows = args::u16(c.name, c.body, "rows");
       if (auto error = first_error(sessions, id, cols, rows)) return std::unexpected(*error);
       return terminal::pty_resize(env.panel_url, **sessions, *id, *cols, *rows);
     }},
    {"pty_kill", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto sessions = state<terminal::terminal_sessions>(c, env, "state");
       auto id = args::u32(c.name, c.body, "id");
       if (auto error = first_error(sessions, id)) return std::unexpected(*error);
       return terminal::pty_kill(env.panel_url, **sessions, *id);
     }},

    // Speech looks spd-say up on PATH as it is at each call.
    {"tts_speak", run_on::main,
     [](fw::call& c, const dispatch_env&) -> fw::reply {
       auto text = args::text(c.name, c.body, "text");
       auto lang = args::opt_text(c.name, c.body, "lang");
       auto rate = args::opt_number(c.name, c.body, "rate");
       if (auto error = first_error(text, lang, rate)) return std::unexpected(*error);
       return tts_speak(current_search_path(), *text, *lang, *rate);
     }},
    {"tts_stop", run_on::main,
     [](fw::call&, const dispatch_env&) { return tts_stop(current_search_path()); }},
    {"tts_available", run_on::main,
     [](fw::call&, const dispatch_env&) {
       return tts_available(current_search_path(), speech_availability);
     }},

    {"velto_gate_open", run_on::main, gate_open},
    {"velto_gate_show", run_on::main, gate_open},
    {"velto_app_ready", run_on::main,
     [](fw::call& c, const dispatch_env&) {
       return window_then(c, [](const fw::caller& window) { return velto_app_ready(window); });
     }},

    {"velto_window_ctl", run_on::task,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto window = calling_window(c);
       auto op = args::text(c.name, c.body, "op");
       auto width = args::opt_number(c.name, c.body, "width");
       auto height = args::opt_number(c.name, c.body, "height");
       if (auto error = first_error(window, op, width, height)) return std::unexpected(*error);
       if (!env.windows.request) return std::unexpected(std::string(fw::errors::loop_gone));
       return velto_window_ctl(**window, *op, *width, *height, env.windows.request);
     }},
    {"velto_open_window", run_on::task,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto url = args::text(c.name, c.body, "url");
       auto width = args::opt_number(c.name, c.body, "width");
       auto height = args::opt_number(c.name, c.body, "height");
       auto label = args::opt_text(c.name, c.body, "label");
       auto title = args::opt_text(c.name, c.body, "title");
       if (auto error = first_error(url, width, height, label, title)) return std::unexpected(*error);
       if (!env.windows.build) return std::unexpected(std::string(fw::errors::loop_gone));
       return velto_open_window({*url, *width, *height, *label, *title}, env.panel_url, env.windows,
                                env.bridge_script);
     }},
    {"velto_open_app_window", run_on::main,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto url = args::text(c.name, c.body, "url");
       if (!url) return std::unexpected(url.error());
       std::error_code error;
       auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
       if (error) return std::unexpected(os_error_text(error.value()));
       return velto_open_app_window(*url, env.panel_url, executable.string());
     }},

    // Store installs: the page streams a package in, then installs it or drops it.
    {"velto_dravik_begin", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return begin_download(c, env, dk::velto_dravik_begin); }},
    {"velto_dravik_chunk", run_on::main,
     [](fw::call& c, const dispatch_env& env) {
       return slot_and_data_then<dk::dravik_download_slot>(c, env, dk::velto_dravik_chunk);
     }},
    {"velto_dravik_cancel", run_on::main,
     [](fw::call& c, const dispatch_env& env) {
       return state_then<dk::dravik_download_slot>(c, env, "slot", dk::velto_dravik_cancel);
     }},
    {"velto_dravik_install", run_on::own_thread,
     [](fw::call& c, const dispatch_env& env) -> fw::reply {
       auto slot = state<dk::dravik_download_slot>(c, env, "slot");
       auto kind = args::opt_text(c.name, c.body, "kind");
       if (auto error = first_error(slot, kind)) return std::unexpected(*error);
       return dk::velto_dravik_install(**slot, *kind, c.from, env.dravik_install);
     }},
    {"velto_dravik_installed", run_on::task,
     [](fw::call&, const dispatch_env& env) { return dk::velto_dravik_installed(env.runtime); }},
    {"velto_dravik_launch", run_on::main,
     [](fw::call& c, const dispatch_env&) -> fw::reply {
       auto path = args::text(c.name, c.body, "path");
       if (!path) return std::unexpected(path.error());
       return dk::velto_dravik_launch(*path);
     }},

    // The shell's own update: streamed the same way, then started as the installer before the shell exits.
    {"velto_update_begin", run_on::main,
     [](fw::call& c, const dispatch_env& env) { return begin_download(c, env, dk::velto_update_begin); }},
    {"velto_update_chunk", run_on::main,
     [](fw::call& c, const dispatch_env& env) {
       return slot_and_data_then<dk::update_download_slot>(
           c, env, [&](dk::update_download_slot& slot, const std::string& data) {
             return dk::velto_update_chunk(slot, data, env.emit_text);
           });
     }},
    {"velto_update_install", run_on::own_thread,
     [](fw::call& c, const dispatch_env& env) {
       return state_then<dk::update_download_slot>(c, env, "slot", [&](dk::update_download_slot& slot) {
         return dk::velto_update_install(slot, c.from, env.dravik_install.confirm, env.request_exit);
       });
     }},

    {"velto_signin_state", run_on::main,
     [](fw::call& c, const dispatch_env& env) {
       return window_then(c, [&](const fw::caller& window) {
         return signin::velto_signin_state(window, signin_env_of(env));
       });
     }},
    {"velto_signin_mint", run_on::task,
     [](fw::call& c, const dispatch_env& env) {
       return window_and_text_then(c, env, "access", signin::velto_signin_mint);
     }},
    {"velto_signin_share", run_on::task,
     [](fw::call& c, const dispatch_env& env) {
       return window_and_text_then(c, env, "ticket", signin::velto_signin_share);
     }},
    {"velto_signin_forget", run_on::task,
     [](fw::call&, const dispatch_env& env) { return signin::velto_signin_forget(signin_env_of(env)); }},
    {"velto_signin_forget_here", run_on::task,
     [](fw::call& c, const dispatch_env& env) {
       return window_then(c, [&](const fw::caller& window) {
         return signin::velto_signin_forget_here(window, signin_env_of(env));
       });
     }},

    {"velto_rd_start", run_on::task,
     [](fw::call&, const dispatch_env& env) { return remote::velto_rd_start(env.panel_url); }},
    {"velto_rd_set_password", run_on::task,
     [](fw::call& c, const dispatch_env& env) -> fw::
                                                  reply {
                                                    auto password = args::text(c.name, c.body, "password");
                                                    if (!password) return std::unexpected(password.error());
                                                    return remote::velto_rd_set_password(
                                                        env.panel_url, remote::engine_candidates(),
                                                        *password);
                                                  }},
    {"velto_rd_new_password", run_on::task,
     [](fw::call&,
        const dispatch_env&
            env) { return remote::velto_rd_new_password(env.panel_url, remote::engine_candidates()); }},
    {"velto_rd_info", run_on::task,
     [](fw::call&, const dispatch_env&
                       env) { return remote::velto_rd_info(env.panel_url, remote::engine_candidates()); }},
};

// Whole-name, byte-for-byte: no prefix, no case folding, no trimming.
const route* find_route(std::string_view name) {
  for (const route& row : routes)
    if (row.name == name) return &row;
  return nullptr;
}

// Handlers answer with texts, not exceptions; should one escape anyway, the call still gets its one answer.
void run_and_answer(const route& row, fw::call& c, const dispatch_env& env) {
  fw::reply outcome;
  try {
    outcome = row.run(c, env);
  } catch (...) {
    outcome = std::unexpected(fw::errors::dropped(c.name));
  }
  c.respond.answer(std::move(outcome));
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const route& row : routes) names.push_back(row.name);
  return names;
}

bool dispatch(fw::call& c, const dispatch_env& env) {
  const route* row = find_route(c.name);
  if (row == nullptr) return false;
  if (row->kind == run_on::main) {
    run_and_answer(*row, c, env);
    return true;
  }
  // Shared only because the runtime's jobs must be copyable; nobody but the task holds it.
  auto taken = std::make_shared<fw::call>(std::move(c));
  if (row->kind == run_on::task) {
    env.runtime.spawn([taken, row, env] { run_and_answer(*row, *taken, env); });
    return true;
  }
  // Detached, so it may outlive the app object: what it uses is held by its copy of env (whose loop
  // functions keep the app's shared part, states included, alive); these rows never use the call's app.
  try {
    std::thread([taken, row, env] { run_and_answer(*row, *taken, env); }).detach();
  } catch (const std::system_error&) {
    taken->respond.answer(std::unexpected(fw::errors::dropped(taken->name)));
  }
  return true;
}

}  // namespace velto
