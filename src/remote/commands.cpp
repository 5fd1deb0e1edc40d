#include "src/remote/commands.hpp"

#include <algorithm>

#include "src/common/spawn.hpp"
#include "src/remote/engine.hpp"
#include "src/remote/gate.hpp"

namespace velto::remote {

namespace {

constexpr std::string_view not_installed = "engine not installed";

fw::reply error(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Exit statuses are the programs' own business: a refused authentication is not a failure here.
fw::reply run_waited(const std::vector<std::string>& argv) {
  auto ran = run_and_wait(argv, child_streams::inherit);
  if (!ran) return std::unexpected(ran.error());
  return nullptr;
}

}  // namespace

bool is_acceptable_password(std::string_view password) {
  // Counted in code points; the text is UTF-8, so each byte that is not a continuation starts one.
  const auto characters = std::count_if(password.begin(), password.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  // A NUL would cut the argument short on its way to the engine.
  return characters >= 8 && password.size() <= 128 &&
         password.find_first_of(std::string_view("\"'\0", 3)) == std::string_view::npos;
}

fw::reply velto_rd_start(std::string_view panel_url) {
  if (!is_remote_desktop_app(panel_url)) return error(refusal);
  return run_waited({"systemctl", "--user", "start", "velto-remote-desktop.service"});
}

fw::reply velto_rd_set_password(std::string_view panel_url, const candidate_list& engines,
                                const std::string& password) {
  if (!is_remote_desktop_app(panel_url)) return error(refusal);
  if (!is_acceptable_password(password)) return error("bad password");
  auto engine = locate_engine(engines);
  if (!engine) return error(not_installed);
  // pkexec gives the engine a clean environment of its own, so APPDIR is not set here.
  return run_waited({"pkexec", engine->string(), "--password", password});
}

fw::reply velto_rd_new_password(std::string_view panel_url, const candidate_list& engines) {
  if (!is_remote_desktop_app(panel_url)) return error(refusal);
  auto engine = locate_engine(engines);
  if (!engine) return error(not_installed);
  auto output = run_engine(*engine, "--velto-new-password");
  if (!output) return std::unexpected(output.error());
  return nullptr;
}

fw::reply velto_rd_info(std::string_view panel_url, const candidate_list& engines) {
  if (!is_remote_desktop_app(panel_url)) return error(refusal);
  auto engine = locate_engine(engines);
  if (!engine) return nlohmann::json{{"installed", false}};
  auto output = run_engine(*engine, "--velto-info");
  if (!output) return std::unexpected(output.error());
  return engine_info(*output);
}

}  // namespace velto::remote
