// The program entry's environment defaults for the web engine, as the entry applies them before the
// framework starts.
#include "src/main/entry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/support/environment_guard.hpp"

namespace {

std::optional<std::string> variable(const char* name) {
  // getenv gives null for an absent variable and a pointer to "" for one set to nothing. The
  // optional keeps the two apart, which the cases below depend on.
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(entry, sets_the_web_engine_defaults_only_where_absent_and_keeps_an_empty_value) {
  constexpr const char* dmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
  constexpr const char* compositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
  struct env_case {
    std::optional<std::string> dmabuf, compositing;  // before; none: absent
    std::string dmabuf_after, compositing_after;
  };
  const env_case cases[] = {
      {std::nullopt, std::nullopt, "1", "1"},
      {std::nullopt, "", "1", ""},
      {"", std::nullopt, "", "1"},
      {"0", "yes", "0", "yes"},
  };
  for (const env_case& c : cases) {
    velto::test::environment_guard guard({dmabuf, compositing});
    // An empty optional sets nothing here, so such a case needs the variable to be absent once the
    // guard stands.
    if (c.dmabuf) setenv(dmabuf, c.dmabuf->c_str(), 1);
    if (c.compositing) setenv(compositing, c.compositing->c_str(), 1);
    (void)velto::prepare_start({"velto-system-monitor"});
    // In the case {absent, ""} the first variable must come out as "1", while the second, present
    // though empty, must still be "".
    EXPECT_EQ(variable(dmabuf), c.dmabuf_after) << c.dmabuf.value_or("(absent)");
    EXPECT_EQ(variable(compositing), c.compositing_after) << c.compositing.value_or("(absent)");
  }
}

}  // namespace
