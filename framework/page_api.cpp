#include "framework/page_api.hpp"

#include <nlohmann/json.hpp>

namespace fw {

namespace {

// Everything the script uses is captured when it starts, before any page script runs: a page that later
// replaces a built-in or plants a getter on a prototype sees neither the key nor another page's events.
// The objects handed to fetch have no prototype, so no inherited getter is asked while fetch reads them.
constexpr std::string_view script_head = "(() => {\n  \"use strict\";\n  const KEY = ";
constexpr std::string_view script_body = R"JS(;
  if (window.__VL_IPC__) return;
  const bind = Function.prototype.call.bind(Function.prototype.bind);
  const apply = Reflect.apply, create = Object.create, freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const fetch_ = bind(window.fetch, window);
  const stringify = JSON.stringify, parse = JSON.parse;
  const isView = ArrayBuffer.isView, ArrayBuffer_ = ArrayBuffer;
  const encode = encodeURIComponent, String_ = String, setTimeout_ = bind(window.setTimeout, window);
  const then = Promise.prototype.then, responseText = Response.prototype.text;
  const okGetter = Object.getOwnPropertyDescriptor(Response.prototype, "ok").get;
  const Map_ = Map, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  // This document's own token: an event meant for the page before it is dropped here.
  const DOC = (() => {
    const words = crypto.getRandomValues(new Uint32Array(4));
    let text = "";
    for (let i = 0; i < 4; i++) text += (words[i] + 0x100000000).toString(16).slice(1);
    return text;
  })();

  function record(fields) {
    const out = create(null);
    for (let i = 0; i < fields.length; i += 2) out[fields[i]] = fields[i + 1];
    return out;
  }

  function invoke(cmd, args) {
    let body, type;
    if (args instanceof ArrayBuffer_ || isView(args)) {
      body = args;
      type = "application/octet-stream";
    } else {
      body = stringify(args === undefined ? {} : args);
      type = "application/json";
    }
    const headers = record(["Content-Type", type, "X-VL-Key", KEY]);
    const init = record(["method", "POST", "headers", headers, "body", body, "cache", "no-store"]);
    const answered = async (response) => {
      const text = await apply(responseText, response, []);
      let value;
      try { value = parse(text); } catch (e) { value = text; }
      if (apply(okGetter, response, [])) return value;
      throw value;
    };
    const failed = (error) => { throw String_(error && error.message || error); };
    return apply(then, fetch_("vlipc://localhost/" + encode(String_(cmd)), init), [answered, failed]);
  }

  const handlers = new Map_();  // id -> { event, handler }
  let nextId = 1;

  function deliver(doc, event, payload) {
    if (doc !== DOC) return;
    apply(mapForEach, handlers, [(entry, id) => {
      if (entry.event !== event) return;
      try { entry.handler({ event, id, payload }); } catch (e) { setTimeout_(() => { throw e; }); }
    }]);
  }

  async function listen(event, handler) {
    const id = nextId++;
    await invoke("fw.event.listen", record(["event", String_(event), "id", id, "doc", DOC]));
    apply(mapSet, handlers, [id, record(["event", String_(event), "handler", handler])]);
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    apply(mapDelete, handlers, [id]);
    await invoke("fw.event.unlisten", record(["event", String_(event), "id", id]));
  }

  const ipc = freeze(record(["invoke", invoke, "__event", deliver]));
  const shell = freeze(record([
    "invoke", invoke,
    "event", freeze(record([
      "listen", listen, "unlisten", unlisten,
      "emit", (event, payload) => invoke("fw.event.emit", record(["event", String_(event), "payload", payload])),
      "emitTo", (target, event, payload) => invoke("fw.event.emit_to",
          record(["target", String_(target), "event", String_(event), "payload", payload])),
    ])),
  ]));
  defineProperty(window, "__VL_IPC__", record(["value", ipc, "enumerable", false]));
  defineProperty(window, "__VL_SHELL__", record(["value", shell, "enumerable", false]));
})();
)JS";

}  // namespace

std::string page_api_script(std::string_view channel_key) {
  // The key lives only inside the closure: no global names it.
  return std::string(script_head) + nlohmann::json(std::string(channel_key)).dump() +
         std::string(script_body);
}

std::string event_delivery_script(std::string_view document, std::string_view event,
                                  const std::string& payload_json) {
  using nlohmann::json;
  return "window.__VL_IPC__ && window.__VL_IPC__.__event(" + json(std::string(document)).dump() + ", " +
         json(std::string(event)).dump() + ", " + payload_json + ");";
}

}  // namespace fw
