// The desktop bridge script: the text every panel window runs before the page's own scripts (the splash
// never gets it), with the platform domain filled in at build time. Any thread.
#pragma once

#include <string_view>

namespace velto {

std::string_view desktop_bridge_script();

}  // namespace velto
