#include "framework/page_api.hpp"

#include <nlohmann/json.hpp>

namespace fw {

namespace {

// Captures fetch, JSON and the like before any page script can replace them.
constexpr std::string_view script_head = "(() => {\n  \"use strict\";\n  const KEY = ";
constexpr std::string_view script_body = R"JS(;
  if (window.__VL_IPC__) return;
  const fetch_ = window.fetch.bind(window);
  const stringify = JSON.stringify, parse = JSON.parse;
  const isView = ArrayBuffer.isView;

  function invoke(cmd, args) {
    let body, type;
    if (args instanceof ArrayBuffer || isView(args)) {
      body = args;
      type = "application/octet-stream";
    } else {
      body = stringify(args === undefined ? {} : args);
      type = "application/json";
    }
    return fetch_("vlipc://localhost/" + encodeURIComponent(String(cmd)), {
      method: "POST", headers: { "Content-Type": type, "X-VL-Key": KEY }, body, cache: "no-store",
    }).then(async (response) => {
      const text = await response.text();
      let value;
      try { value = parse(text); } catch (e) { value = text; }
      if (response.ok) return value;
      throw value;
    }, (error) => { throw String(error && error.message || error); });
  }

  const handlers = new Map();  // id -> { event, handler }
  let nextId = 1;

  function deliver(event, payload) {
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }

  async function listen(event, handler) {
    const id = nextId++;
    await invoke("fw.event.listen", { event: String(event), id });
    handlers.set(id, { event: String(event), handler });
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    handlers.delete(id);
    await invoke("fw.event.unlisten", { event: String(event), id });
  }

  const ipc = Object.freeze({ invoke, __event: deliver });
  const shell = Object.freeze({
    invoke,
    event: Object.freeze({
      listen, unlisten,
      emit: (event, payload) => invoke("fw.event.emit", { event: String(event), payload }),
      emitTo: (target, event, payload) =>
        invoke("fw.event.emit_to", { target: String(target), event: String(event), payload }),
    }),
  });
  Object.defineProperty(window, "__VL_IPC__", { value: ipc, enumerable: false });
  Object.defineProperty(window, "__VL_SHELL__", { value: shell, enumerable: false });
})();
)JS";

}  // namespace

std::string page_api_script(std::string_view channel_key) {
  // The key lives only inside the closure: no global names it.
  return std::string(script_head) + nlohmann::json(std::string(channel_key)).dump() +
         std::string(script_body);
}

std::string event_delivery_script(std::string_view event, const std::string& payload_json) {
  return "window.__VL_IPC__ && window.__VL_IPC__.__event(" + nlohmann::json(std::string(event)).dump() +
         ", " + payload_json + ");";
}

}  // namespace fw
