// The remote desktop's page commands, over explicit inputs: the compiled-in panel URL and the arguments
// that the dispatcher has already read. They run as tasks on the async runtime, any worker thread.
#pragma once

#include <string>
#include <string_view>

#include "framework/call.hpp"

namespace velto::remote {

fw::reply velto_rd_start(std::string_view panel_url);
fw::reply velto_rd_set_password(std::string_view panel_url, const std::string& password);
fw::reply velto_rd_new_password(std::string_view panel_url);
fw::reply velto_rd_info(std::string_view panel_url);

}  // namespace velto::remote
