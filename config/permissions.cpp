// The permission groups. Each command group lists its commands (in byte
// order) and its default set (in its own order); the two entries of each
// command, "allow-<name>" and "deny-<name>", follow from the command.
#include <span>
#include <string>
#include <string_view>

#include "access_table.hpp"

namespace kestrune {

namespace {

using korvo::PermissionEntry;
using korvo::PermissionGroup;
using korvo::PermissionSet;
using Names = std::span<const std::string_view>;

// ------------------------------------------------------------ core:app
constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "korvo_version", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version",
};
constexpr std::string_view kAppDefault[] = {
    "allow-version", "allow-name", "allow-korvo-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};

// ------------------------------------------------------------ core:event
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// ------------------------------------------------------------ core:image
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};

// ------------------------------------------------------------ core:menu
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text",
};
constexpr std::string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
    "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
    "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon",
};

// ------------------------------------------------------------ core:path
constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
    "allow-extname", "allow-basename", "allow-is-absolute",
};

// ------------------------------------------------------------ core:resources
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

// ------------------------------------------------------------ core:tray
constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click",
};

// ------------------------------------------------------------ core:webview
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size",
};
constexpr std::string_view kWebviewDefault[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools",
};

// ------------------------------------------------------------ core:window
constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
    "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
    "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
    "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
    "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};

// ------------------------------------------------------------ global-shortcut
constexpr std::string_view kGlobalShortcutCommands[] = {
    "is_registered", "register", "register_all", "unregister", "unregister_all",
};

// ------------------------------------------------------------ notification
constexpr std::string_view kNotificationCommands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};
constexpr std::string_view kNotificationDefault[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
    "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
    "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
    "allow-create-channel", "allow-permission-state",
};

// ------------------------------------------------------------ window-state
constexpr std::string_view kWindowStateCommands[] = {"filename", "restore_state", "save_window_state"};
constexpr std::string_view kWindowStateDefault[] = {
    "allow-filename", "allow-restore-state", "allow-save-window-state",
};

struct CommandGroup {
  std::string_view key;
  Names commands;
  Names defaultSet;
};

// In byte order of the keys, after "__app-acl__" and "core".
constexpr CommandGroup kCommandGroups[] = {
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"window-state", kWindowStateCommands, kWindowStateDefault},
};

// The application's own commands, all allowed by one permission.
constexpr std::string_view kBridgeCommands[] = {
    "set_tray_title", "show_window", "hide_window", "compact_window", "restore_window", "klasik_file",
    "clamp_window",
};

// The default set of "core" stands for the default sets of the nine
// "core:" groups.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

std::vector<std::string> texts(Names names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view n : names) out.emplace_back(n);
  return out;
}

PermissionSet default_set(Names members) {
  return PermissionSet{"default", std::string(), texts(members)};
}

std::string kebab(std::string_view prefix, std::string_view command) {
  std::string id;
  id.reserve(prefix.size() + command.size());
  id += prefix;
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

PermissionGroup command_group(const CommandGroup& data) {
  PermissionGroup group;
  group.defaultPermissions = default_set(data.defaultSet);
  for (std::string_view command : data.commands) {
    std::string id = kebab("allow-", command);
    PermissionEntry allow;
    allow.identifier = id;
    allow.allowCommands = {std::string(command)};
    korvo::insert_permission(group.permissions, std::move(id), std::move(allow));
  }
  for (std::string_view command : data.commands) {
    std::string id = kebab("deny-", command);
    PermissionEntry deny;
    deny.identifier = id;
    deny.denyCommands = {std::string(command)};
    korvo::insert_permission(group.permissions, std::move(id), std::move(deny));
  }
  return group;
}

}  // namespace

PermissionGroups build_permission_groups() {
  PermissionGroups groups;

  PermissionGroup app_acl;
  std::string bridge_id = "allow-bridge";
  PermissionEntry bridge;
  bridge.identifier = bridge_id;
  bridge.allowCommands = texts(kBridgeCommands);
  korvo::insert_permission(app_acl.permissions, std::move(bridge_id), std::move(bridge));
  korvo::insert_manifest(groups, "__app-acl__", std::move(app_acl));

  PermissionGroup core;
  core.defaultPermissions = default_set(kCoreDefault);
  korvo::insert_manifest(groups, "core", std::move(core));

  for (const CommandGroup& data : kCommandGroups)
    korvo::insert_manifest(groups, std::string(data.key), command_group(data));
  return groups;
}

}  // namespace kestrune
