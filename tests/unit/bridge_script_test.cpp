#include "src/main/bridge_script.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/panel.hpp"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The program holds byte for byte the script that the script's own tests run, with the domain filled in.
TEST(desktop_bridge_script, is_the_finished_script) {
  const std::string finished = file_text(VELTO_BUILD_DIR "/src/bridge.js");
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(velto::desktop_bridge_script(), finished);

  std::string source = file_text(VELTO_SOURCE_DIR "/web/bridge.js");
  const std::string placeholder = "@VELTO_PLATFORM_DOMAIN@";
  for (auto at = source.find(placeholder); at != std::string::npos; at = source.find(placeholder, at))
    source.replace(at, placeholder.size(), velto::platform_domain);
  EXPECT_EQ(finished, source);
}

}  // namespace
