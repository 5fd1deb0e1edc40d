// What the framework needs of the application it carries: who it is, its default window icon, its
// embedded assets and the rule that admits page calls. Given once at start; read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/asset_serving.hpp"

namespace fw {

// What fw.app.name, fw.app.version and fw.app.identifier answer; the identifier also names the folders
// of the persistent website data.
struct app_identity {
  std::string name;
  std::string version;
  std::string identifier;
};

// 8-bit RGBA, rows top to bottom, no padding. An icon whose bytes do not fill its size is not set.
struct window_icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// True when the page call is admitted. `origin` is the calling frame's origin as the engine reported it,
// empty when there was none. Main thread.
using admission_fn = std::function<bool(std::string_view command, std::string_view webview_label,
                                        std::string_view window_label, std::string_view origin)>;

struct app_definition {
  app_identity identity;
  window_icon icon;
  asset_lookup_fn assets;  // what the local scheme serves (none: nothing); main thread
  admission_fn admit;      // none: every page call is refused
};

}  // namespace fw
