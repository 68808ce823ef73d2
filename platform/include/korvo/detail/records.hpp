// What the core keeps of each window and tray. Internal to the window shell.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvo/backend.hpp"
#include "korvo/detail/resources.hpp"
#include "korvo/tray.hpp"
#include "korvo/window.hpp"

namespace korvo::detail {

struct WindowRecord {
  App* app = nullptr;
  std::string label;
  std::unique_ptr<backend::Window> native;
  // The smallest inner size in force: the configured one, then the last set.
  std::optional<WindowSize> min_size;
  // Handlers run in no guaranteed order relative to each other.
  std::vector<WindowEventHandler> handlers;
  bool destroyed = false;
  // The event listeners the window's pages registered, with their events.
  std::vector<std::pair<EventListenerKey, std::string>> listeners;
  // What the window's web view made through the shell's commands; it lives
  // as long as the web view, across the navigations of its page.
  ResourceTable resources;
  std::optional<Menu> menu;  // the window's menu bar, when one is set
};

struct TrayRecord {
  App* app = nullptr;
  std::string id;
  std::unique_ptr<backend::Tray> native;
  TraySettings settings;  // the current state as the page and the program set it
  // The window whose page made the tray; none for the program's own trays,
  // which a page may look up and retitle but not remove or rebuild.
  std::optional<std::string> page_owner;
};

// The window shell's own command groups ("plugin:window|...", "plugin:app|..."):
// true when the group knows the command (and answered the call).
bool handle_builtin_command(App& app, std::string_view group, std::string_view command, CommandCall& call);
bool handle_resource_command(App& app, std::string_view group, std::string_view command, CommandCall& call);

// Lets go of what a web view's page made: its trays go away, its menus and
// images are forgotten.
void release_resources(App& app, WindowRecord& window);
// Shows a changed menu again wherever it is shown (trays, menu bars).
void refresh_menus(App& app);
// A click on a menu item of a page's tray, popup or menu bar reaches that
// page as the event kMenuEvent, after a check item has flipped.
void page_menu_click(App& app, const std::string& window_label, const MenuClick& click);

inline constexpr std::string_view kMenuEvent = "korvo://menu-event";
inline constexpr std::string_view kTrayEvent = "korvo://tray-event";

}  // namespace korvo::detail
