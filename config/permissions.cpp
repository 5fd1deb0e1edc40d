#include "config/permissions.hpp"

#include <fmt/format.h>

#include <array>

namespace velto {

namespace {

using namespace std::string_view_literals;

constexpr std::array own_commands = {
    "fm_copy"sv,
    "fm_list"sv,
    "fm_mkdir"sv,
    "fm_move"sv,
    "fm_new_file"sv,
    "fm_open"sv,
    "fm_preview"sv,
    "fm_props"sv,
    "fm_rename"sv,
    "fm_roots"sv,
    "fm_search"sv,
    "fm_trash"sv,
    "pty_kill"sv,
    "pty_resize"sv,
    "pty_shells"sv,
    "pty_spawn"sv,
    "pty_write"sv,
    "sysmon_app_windows"sv,
    "sysmon_gpus"sv,
    "sysmon_kill"sv,
    "sysmon_priority"sv,
    "sysmon_processes"sv,
    "sysmon_run"sv,
    "sysmon_services"sv,
    "sysmon_snapshot"sv,
    "sysmon_startup"sv,
    "tts_available"sv,
    "tts_speak"sv,
    "tts_stop"sv,
    "ulvo_devtools"sv,
    "ulvo_private_window"sv,
    "ulvo_set_options"sv,
    "velto_app_ready"sv,
    "velto_dravik_begin"sv,
    "velto_dravik_cancel"sv,
    "velto_dravik_chunk"sv,
    "velto_dravik_install"sv,
    "velto_dravik_installed"sv,
    "velto_dravik_launch"sv,
    "velto_gate_open"sv,
    "velto_gate_show"sv,
    "velto_open_app_window"sv,
    "velto_open_window"sv,
    "velto_rd_info"sv,
    "velto_rd_new_password"sv,
    "velto_rd_set_password"sv,
    "velto_rd_start"sv,
    "velto_signin_forget"sv,
    "velto_signin_forget_here"sv,
    "velto_signin_mint"sv,
    "velto_signin_share"sv,
    "velto_signin_state"sv,
    "velto_update_begin"sv,
    "velto_update_chunk"sv,
    "velto_update_install"sv,
    "velto_window_ctl"sv,
};
static_assert(own_commands.size() == 56);

constexpr std::array app_ops = {
    "name"sv,        "version"sv, "identifier"sv, "bundle_type"sv, "framework_version"sv,
    "multiwindow"sv, "listen"sv,  "unlisten"sv,
};
constexpr std::array event_ops = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};
constexpr std::array image_ops = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};
constexpr std::array menu_ops = {
    "new"sv,
    "default"sv,
    "get"sv,
    "items"sv,
    "text"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "append"sv,
    "prepend"sv,
    "insert"sv,
    "remove"sv,
    "remove_at"sv,
    "set_text"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_accelerator"sv,
    "set_icon"sv,
    "popup"sv,
    "set_as_app_menu"sv,
    "set_as_window_menu"sv,
    "set_as_help_menu"sv,
    "set_as_window_list_menu"sv,
};
constexpr std::array path_ops = {
    "basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv,
};
constexpr std::array resources_ops = {"close"sv};
constexpr std::array tray_ops = {
    "new"sv,
    "get_by_id"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_icon_with_template_flag"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
};
constexpr std::array webview_ops = {"list"sv, "position"sv, "size"sv, "toggle_devtools"sv};
// Queries only: pages change their own window through velto_window_ctl, never through these.
constexpr std::array window_ops = {
    "list"sv,
    "monitors"sv,
    "current_monitor"sv,
    "primary_monitor"sv,
    "monitor_at_point"sv,
    "cursor_position"sv,
    "inner_position"sv,
    "outer_position"sv,
    "inner_size"sv,
    "outer_size"sv,
    "scale_factor"sv,
    "theme"sv,
    "title"sv,
    "activity_name"sv,
    "scene_identifier"sv,
    "is_always_on_top"sv,
    "is_closable"sv,
    "is_decorated"sv,
    "is_enabled"sv,
    "is_focused"sv,
    "is_fullscreen"sv,
    "is_maximizable"sv,
    "is_maximized"sv,
    "is_minimizable"sv,
    "is_minimized"sv,
    "is_resizable"sv,
    "is_visible"sv,
    "toggle_maximize"sv,
};

const std::array<framework_area, 9> areas = {{
    {"app", app_ops},
    {"event", event_ops},
    {"image", image_ops},
    {"menu", menu_ops},
    {"path", path_ops},
    {"resources", resources_ops},
    {"tray", tray_ops},
    {"webview", webview_ops},
    {"window", window_ops},
}};

std::string hyphenated(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

}  // namespace

std::span<const std::string_view> own_command_names() {
  return own_commands;
}

std::string allow_identifier(std::string_view command) {
  return "allow-" + hyphenated(command);
}

std::string deny_identifier(std::string_view command) {
  return "deny-" + hyphenated(command);
}

permission_manifest app_permission_manifest() {
  permission_manifest manifest;
  for (std::string_view command : own_commands) {
    manifest.permissions[allow_identifier(command)] = {.allowed_commands = {std::string(command)},
                                                       .denied_commands = {}};
    manifest.permissions[deny_identifier(command)] = {.allowed_commands = {},
                                                      .denied_commands = {std::string(command)}};
  }
  return manifest;
}

std::span<const framework_area> framework_areas() {
  return areas;
}

std::string framework_command(std::string_view area, std::string_view operation) {
  return fmt::format("fw.{}.{}", area, operation);
}

std::string framework_manifest_key(std::string_view area) {
  return fmt::format("fw.{}", area);
}

permission_manifest framework_manifest(const framework_area& area) {
  permission_manifest manifest;
  permission_set defaults{.identifier = std::string(default_set_identifier), .permissions = {}};
  for (std::string_view operation : area.operations) {
    std::string id = allow_identifier(operation);
    manifest.permissions[id] = {.allowed_commands = {framework_command(area.name, operation)},
                                .denied_commands = {}};
    defaults.permissions.push_back(std::move(id));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

manifest_table build_manifest_table() {
  manifest_table table;
  table.emplace(app_manifest_key, app_permission_manifest());
  for (const framework_area& area : areas)
    table.emplace(framework_manifest_key(area.name), framework_manifest(area));
  return table;
}

}  // namespace velto
