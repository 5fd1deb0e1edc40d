// The remote desktop's page commands, over explicit inputs: the compiled-in panel URL, where to look
// for the engine and the arguments that the dispatcher has already read. They run as tasks on the
// async runtime, any worker thread, and hold it while the program they start runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/call.hpp"

namespace velto::remote {

using candidate_list = std::vector<std::filesystem::path>;

fw::reply velto_rd_start(std::string_view panel_url);
// The password reaches the engine as a command-line argument, as its interface asks; any local user
// can read it in the process list while the engine runs.
fw::reply velto_rd_set_password(std::string_view panel_url, const candidate_list& engines,
                                const std::string& password);
fw::reply velto_rd_new_password(std::string_view panel_url, const candidate_list& engines);
fw::reply velto_rd_info(std::string_view panel_url, const candidate_list& engines);

// At least 8 characters, at most 128 bytes, no quote of either kind and no NUL.
bool is_acceptable_password(std::string_view password);

}  // namespace velto::remote
