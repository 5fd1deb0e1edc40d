# Fills the platform domain into the desktop bridge script and writes the finished text twice: as a C++
# source that the program holds, and as a plain script for the script's own tests.
# Inputs: SOURCE (the script), CONSTANTS (the header that defines platform_domain), OUT_CPP, OUT_JS.
file(READ "${CONSTANTS}" constants)
string(REGEX MATCH "platform_domain = \"([^\"]*)\"" found "${constants}")
set(domain "${CMAKE_MATCH_1}")
if(NOT domain MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "no usable platform_domain in ${CONSTANTS}: '${domain}'")
endif()

file(READ "${SOURCE}" script)
string(FIND "${script}" "@VELTO_PLATFORM_DOMAIN@" placeholder)
if(placeholder EQUAL -1)
  message(FATAL_ERROR "${SOURCE} has no @VELTO_PLATFORM_DOMAIN@ to fill in")
endif()
string(REPLACE "@VELTO_PLATFORM_DOMAIN@" "${domain}" script "${script}")
string(FIND "${script}" ")velto_bridge\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SOURCE} holds the raw string's closing delimiter")
endif()

file(WRITE "${OUT_JS}" "${script}")
file(WRITE "${OUT_CPP}" "// Generated from web/bridge.js by src/main/embed_bridge.cmake; do not edit.
#include \"src/main/bridge_script.hpp\"

namespace velto {

std::string_view desktop_bridge_script() {
  static constexpr std::string_view text = R\"velto_bridge(${script})velto_bridge\";
  return text;
}

}  // namespace velto
")
