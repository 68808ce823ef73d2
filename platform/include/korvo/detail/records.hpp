// What the core keeps of each window and tray. Internal to the window shell.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvo/backend.hpp"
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
};

struct TrayRecord {
  App* app = nullptr;
  std::string id;
  std::unique_ptr<backend::Tray> native;
  TraySettings settings;  // the current state as the page and the program set it
};

// The window shell's own command groups ("plugin:window|...", "plugin:app|..."):
// true when the group knows the command (and answered the call).
bool handle_builtin_command(App& app, std::string_view group, std::string_view command, CommandCall& call);

}  // namespace korvo::detail
