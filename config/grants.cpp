// The command grants: for each group, the commands that pages of the window
// "main" may call. Each granted command gets one pair of grants (local
// pages, then the web application's origin) per permission that grants it;
// the event and tray commands and is_decorated are granted twice.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access_table.hpp"
#include "korvo/panic.hpp"

namespace kestrune {

namespace {

using korvo::CommandGrant;
using Names = std::span<const std::string_view>;

// Allowed by "allow-bridge".
constexpr std::string_view kOwnGranted[] = {
    "set_tray_title", "show_window", "hide_window", "compact_window", "restore_window", "klasik_file",
    "clamp_window",
};
// The default sets of the groups.
constexpr std::string_view kAppGranted[] = {
    "bundle_type", "identifier", "korvo_version", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version",
};
constexpr std::string_view kEventGranted[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImageGranted[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenuGranted[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text",
};
constexpr std::string_view kNotificationGranted[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};
constexpr std::string_view kPathGranted[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view kResourcesGranted[] = {"close"};
constexpr std::string_view kTrayGranted[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view kWebviewGranted[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
constexpr std::string_view kWindowStateGranted[] = {"filename", "restore_state", "save_window_state"};
// The window group's default set (is_decorated apart, below) and the four
// window permissions granted besides it: hide, show, set_focus,
// start_dragging.
constexpr std::string_view kWindowGranted[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "start_dragging", "theme",
    "title",
};
// In the default set and granted once more by "allow-is-decorated".
constexpr std::string_view kWindowGrantedTwice[] = {"is_decorated"};

struct GrantedGroup {
  std::string_view family;  // empty for the application's own, bare keys
  std::size_t pairs;
  Names commands;
};

constexpr GrantedGroup kGranted[] = {
    {"", 1, kOwnGranted},
    {"app", 1, kAppGranted},
    {"event", 2, kEventGranted},
    {"image", 1, kImageGranted},
    {"menu", 1, kMenuGranted},
    {"notification", 1, kNotificationGranted},
    {"path", 1, kPathGranted},
    {"resources", 1, kResourcesGranted},
    {"tray", 2, kTrayGranted},
    {"webview", 1, kWebviewGranted},
    {"window-state", 1, kWindowStateGranted},
    {"window", 1, kWindowGranted},
    {"window", 2, kWindowGrantedTwice},
};

constexpr std::string_view kMainWindow = "main";

CommandGrant grant_for(korvo::OriginContext origin) {
  CommandGrant grant;
  grant.windows.reserve(1);
  grant.windows.push_back(korvo::unwrap(korvo::compile_label_pattern(kMainWindow)));
  grant.origin = std::move(origin);
  return grant;
}

}  // namespace

CommandGrants build_command_grants(std::string_view origin_text) {
  struct Key {
    std::string text;
    std::size_t pairs;
  };
  std::vector<Key> keys;
  for (const GrantedGroup& group : kGranted) {
    for (std::string_view command : group.commands) {
      std::string key;
      if (group.family.empty()) {
        key = command;
      } else {
        key.reserve(7 + group.family.size() + 1 + command.size());
        key += "plugin:";
        key += group.family;
        key += '|';
        key += command;
      }
      keys.push_back(Key{std::move(key), group.pairs});
    }
  }
  std::sort(keys.begin(), keys.end(),
            [](const Key& a, const Key& b) { return korvo::ByteOrder{}(a.text, b.text); });

  CommandGrants grants;
  for (Key& key : keys) {
    std::vector<CommandGrant> list;
    list.reserve(2 * key.pairs);
    for (std::size_t pair = 0; pair < key.pairs; ++pair) {
      list.push_back(grant_for(korvo::LocalPages{}));
      list.push_back(grant_for(korvo::RemoteOrigin{korvo::unwrap(korvo::compile_url_pattern(origin_text)),
                                                   std::string(origin_text)}));
    }
    korvo::insert_grant(grants, std::move(key.text), std::move(list));
  }
  return grants;
}

AccessAuthority build_access_authority(std::string_view origin_text) {
  korvo::GrantsRecord record;
  record.commandGrants = build_command_grants(origin_text);
  record.checkAppCommands = true;
  return korvo::new_access_authority(build_permission_groups(), std::move(record));
}

}  // namespace kestrune
