// What only the window shell may reach of the public handles: a window's and
// a tray's record, the application's tables and its backend. The handles
// take the core's key for it, and only the core's own code makes the key.
#pragma once

#include <memory>
#include <vector>

#include "korvo/app.hpp"
#include "korvo/badge.hpp"
#include "korvo/detail/internal.hpp"
#include "korvo/tray.hpp"
#include "korvo/window.hpp"

namespace korvo::detail {

class Core {
 public:
  static constexpr Badge<Core> key() { return {}; }
};

inline WindowRecord& record_of(const WindowRef& window) { return window.record(Core::key()); }
inline TrayRecord& record_of(const TrayRef& tray) { return tray.record(Core::key()); }
inline std::vector<std::shared_ptr<WindowRecord>>& windows_of(App& app) { return app.windows(Core::key()); }
inline std::vector<std::shared_ptr<TrayRecord>>& trays_of(App& app) { return app.trays(Core::key()); }
inline backend::Backend& backend_of(App& app) { return app.backend(Core::key()); }
inline std::vector<std::shared_ptr<WindowRecord>>& windows_of(AppRef app) { return windows_of(app.app()); }
inline std::vector<std::shared_ptr<TrayRecord>>& trays_of(AppRef app) { return trays_of(app.app()); }
inline backend::Backend& backend_of(AppRef app) { return backend_of(app.app()); }

}  // namespace korvo::detail
