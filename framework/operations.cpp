// The framework's own operations that pages may call: application facts, event subscription, path
// helpers and read-only queries about web views and windows. Main thread.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "framework/app_impl.hpp"
#include "framework/errors.hpp"
#include "framework/page_api.hpp"
#include "framework/url.hpp"

namespace fw {

namespace {

using json = nlohmann::json;

std::expected<std::string, std::string> text_arg(std::string_view op, const json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) return std::unexpected(errors::missing_key(op, key));
  if (!it->is_string()) return std::unexpected(errors::invalid_args(op, key, "expected a string"));
  return it->get<std::string>();
}

std::expected<std::int64_t, std::string> id_arg(std::string_view op, const json& args) {
  auto it = args.is_object() ? args.find("id") : args.end();
  if (it == args.end()) return std::unexpected(errors::missing_key(op, "id"));
  if (!it->is_number_integer()) return std::unexpected(errors::invalid_args(op, "id", "expected an integer"));
  return it->get<std::int64_t>();
}

// Taken out of the arguments, not copied: a payload may be large.
json take_payload(json& args) {
  auto it = args.is_object() ? args.find("payload") : args.end();
  return it == args.end() ? json(nullptr) : std::move(*it);
}

std::optional<reply> event_operation(app& owner, app::window_record& from, std::string_view op, json& args) {
  if (op == "fw.event.listen" || op == "fw.event.unlisten") {
    auto event = text_arg(op, args, "event");
    if (!event) return std::unexpected(event.error());
    auto id = id_arg(op, args);
    if (!id) return std::unexpected(id.error());
    if (op == "fw.event.listen") {
      auto document = text_arg(op, args, "doc");
      if (!document) return std::unexpected(document.error());
      from.document = std::move(*document);
      from.subscriptions[*event].insert(*id);
      return json(*id);
    }
    if (auto it = from.subscriptions.find(*event); it != from.subscriptions.end()) {
      it->second.erase(*id);
      if (it->second.empty()) from.subscriptions.erase(it);
    }
    return json(nullptr);
  }
  if (op == "fw.event.emit") {
    auto event = text_arg(op, args, "event");
    if (!event) return std::unexpected(event.error());
    owner.emit(std::move(*event), take_payload(args));
    return json(nullptr);
  }
  if (op == "fw.event.emit_to") {
    auto target = text_arg(op, args, "target");
    if (!target) return std::unexpected(target.error());
    auto event = text_arg(op, args, "event");
    if (!event) return std::unexpected(event.error());
    owner.emit_to(std::move(*target), std::move(*event), take_payload(args));
    return json(nullptr);
  }
  return std::nullopt;
}

std::optional<reply> path_operation(std::string_view op, const json& args) {
  namespace fs = std::filesystem;
  if (op == "fw.path.join") {
    auto it = args.is_object() ? args.find("paths") : args.end();
    if (it == args.end()) return std::unexpected(errors::missing_key(op, "paths"));
    if (!it->is_array()) return std::unexpected(errors::invalid_args(op, "paths", "expected an array"));
    fs::path joined;
    for (const auto& part : *it) {
      if (!part.is_string()) return std::unexpected(errors::invalid_args(op, "paths", "expected strings"));
      joined /= part.get<std::string>();
    }
    return json(joined.lexically_normal().string());
  }
  static const std::set<std::string_view> one_path{"fw.path.basename", "fw.path.dirname", "fw.path.extname",
                                                   "fw.path.is_absolute", "fw.path.normalize"};
  if (!one_path.contains(op)) return std::nullopt;
  auto text = text_arg(op, args, "path");
  if (!text) return std::unexpected(text.error());
  fs::path path(*text);
  if (op == "fw.path.basename") return json(path.filename().string());
  if (op == "fw.path.dirname") return json(path.parent_path().string());
  if (op == "fw.path.extname") {
    std::string ext = path.extension().string();
    return json(ext.empty() ? ext : ext.substr(1));
  }
  if (op == "fw.path.is_absolute") return json(path.is_absolute());
  return json(path.lexically_normal().string());
}

std::optional<reply> window_query(app& owner, app::window_record& from, std::string_view op) {
  if (op == "fw.window.list" || op == "fw.webview.list") {
    json labels = json::array();
    std::lock_guard lock(owner.internals().windows_mutex);
    for (const auto& [label, record] : owner.internals().windows) {
      labels.push_back(op == "fw.window.list" ? json(label)
                                              : json{{"label", label}, {"window_label", label}});
    }
    return labels;
  }
  if (!op.starts_with("fw.window.") || !from.window) return std::nullopt;
  GtkWindow* window = GTK_WINDOW(from.window);
  GdkWindow* native = gtk_widget_get_window(from.window);
  GdkWindowState state = native ? gdk_window_get_state(native) : GdkWindowState{};
  if (op == "fw.window.title") return json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
  if (op == "fw.window.is_visible") return json(static_cast<bool>(gtk_widget_get_visible(from.window)));
  if (op == "fw.window.is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (op == "fw.window.is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "fw.window.is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "fw.window.is_always_on_top") return json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (op == "fw.window.is_focused") return json(static_cast<bool>(gtk_window_is_active(window)));
  if (op == "fw.window.is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(window)));
  if (op == "fw.window.is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(window)));
  if (op == "fw.window.scale_factor") return json(gtk_widget_get_scale_factor(from.window));
  if (op == "fw.window.inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return json{{"width", width}, {"height", height}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<reply> framework_operation(app& owner, app::window_record& from, std::string_view name,
                                         json args) {
  const app_identity& identity = owner.definition().identity;
  if (name == "fw.app.name") return json(identity.name);
  if (name == "fw.app.version") return json(identity.version);
  if (name == "fw.app.identifier") return json(identity.identifier);
  if (name == "fw.app.framework_version") {
    return json(fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                            webkit_get_micro_version()));
  }
  if (name.starts_with("fw.event.")) return event_operation(owner, from, name, args);
  if (name.starts_with("fw.path.")) return path_operation(name, args);
  return window_query(owner, from, name);
}

// Checked again at delivery: a page that has navigated to a foreign origin since it subscribed lost its
// subscriptions on the new page's commit, and one whose origin the grant no longer admits gets nothing.
void deliver_event(app& owner, const std::string* only, const std::string& event,
                   const std::string& payload_json) {
  std::vector<std::shared_ptr<app::window_record>> targets;
  {
    std::lock_guard lock(owner.internals().windows_mutex);
    for (const auto& [label, record] : owner.internals().windows)
      if (!only || label == *only) targets.push_back(record);
  }
  for (const auto& record : targets) {
    if (!record->view || !record->subscriptions.contains(event)) continue;
    std::string url;
    {
      std::lock_guard lock(record->url_mutex);
      url = record->url;
    }
    auto parsed = parse_url(url);
    std::string origin = parsed ? parsed->origin() : "";
    if (!admitted(owner, "fw.event.listen", record->label, record->label, origin)) continue;
    const std::string script = event_delivery_script(record->document, event, payload_json);
    webkit_web_view_evaluate_javascript(record->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

}  // namespace fw
