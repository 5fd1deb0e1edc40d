// The permission manifests compiled into the program: the application's own (an allow and a deny
// permission for each of the shell's commands) and one per area of the framework's operations.
// Data only, built once at start and read-only afterwards; safe to read from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// What one permission grants or refuses: whole commands, whatever their arguments.
struct permission {
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct permission_set {
  std::string identifier;
  std::vector<std::string> permissions;  // identifiers within the same manifest
};

struct permission_manifest {
  // Keyed by identifier, exact and case-sensitive, in byte order.
  std::map<std::string, permission, std::less<>> permissions;
  std::optional<permission_set> default_set;
};

// Keyed by manifest name: the application's own under app_manifest_key, the framework's under
// "fw.<area>". The application's key sorts before every area.
using manifest_table = std::map<std::string, permission_manifest, std::less<>>;

inline constexpr std::string_view app_manifest_key = "__app__";
inline constexpr std::string_view default_set_identifier = "default";

// The shell's own commands, as the dispatcher matches them (the "ulvo_" three included).
std::span<const std::string_view> own_command_names();

// "allow-"/"deny-" plus the command name with every "_" turned into "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

permission_manifest app_permission_manifest();

struct framework_area {
  std::string_view name;  // "app", "event", ...
  std::span<const std::string_view> operations;
};

// The framework's operations by area; a page calls one as "fw.<area>.<operation>".
std::span<const framework_area> framework_areas();
std::string framework_command(std::string_view area, std::string_view operation);
std::string framework_manifest_key(std::string_view area);
// One allow permission per operation, and a default set that holds them all.
permission_manifest framework_manifest(const framework_area& area);

manifest_table build_manifest_table();

}  // namespace velto
