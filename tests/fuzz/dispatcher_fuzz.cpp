// Every command's argument reading through the dispatcher: the first line names the command (a line
// that names none picks one), the rest is the body as the channel hands it on. The panel URL is empty
// and the caller has no window, so every command reads its arguments and then refuses: a command that
// acts here (starts a program, touches a file) is itself a finding. The few that act for any admitted
// caller by design are never run. Nothing is on PATH, HOME is a scratch folder, no session bus is named.
#include <cstdlib>
#include <functional>
#include <future>
#include <set>

#include "framework/body.hpp"
#include "src/main/dispatcher.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

// Launching an installed program and removing the shared sign-in are meant for any admitted caller.
const std::set<std::string_view> never_run{"velto_dravik_launch", "velto_signin_forget"};
// Queries that answer without a caller and act on nothing here.
const std::set<std::string_view> may_answer{"tts_available", "tts_stop", "velto_dravik_installed"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto& scratch = velto::fuzz::scratch_tree();
  setenv("PATH", (scratch / "empty-path").c_str(), 1);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    setenv(name, scratch.c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all = velto::command_names(), kept;
    for (std::string_view name : all)
      if (!never_run.contains(name)) kept.push_back(name);
    return kept;
  }();
  static fw::state_registry states;
  static fw::async_runtime runtime;

  std::string_view input = velto::fuzz::as_text(data, size);
  std::string_view line = input.substr(0, input.find('\n'));
  std::string_view rest = line.size() < input.size() ? input.substr(line.size() + 1) : std::string_view();
  std::string name(line);
  if (std::find(names.begin(), names.end(), line) == names.end())
    name = names[std::hash<std::string_view>{}(line) % names.size()];

  auto body = fw::decode_body(name, false, fw::raw_bytes(rest.begin(), rest.end()));
  if (!body) return 0;
  auto answered = std::make_shared<std::promise<fw::reply>>();
  auto outcome = answered->get_future();
  fw::call c{name, std::move(*body), {}, nullptr, fw::responder(name, [answered](fw::reply r) {
               answered->set_value(std::move(r));
             })};
  velto::dispatch_env env{states, runtime, ""};
  if (!velto::dispatch(c, env)) std::abort();  // every listed name has a route
  if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::abort();
  fw::reply reply = outcome.get();
  // Nothing may be done for a caller no panel admits.
  if (reply && !may_answer.contains(name)) {
    fprintf(stderr, "%s answered %s\n", name.c_str(), reply->dump().c_str());
    std::abort();
  }
  return 0;
}
