// The window shell's own command groups, as pages call them
// ("plugin:<group>|<command>"): events, the application, windows and
// monitors, web views and paths (the page's images, menus and trays are in
// builtin_image.cpp, builtin_menu.cpp and builtin_tray.cpp). The access check has admitted every call
// that arrives here; a command answers through the call exactly once.
//
// Window commands aim at the window named by the argument "label", and at
// the caller's window without one. Positions and sizes are physical pixels.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "korvo/app.hpp"
#include "korvo/detail/records.hpp"
#include "korvo/event.hpp"
#include "korvo/process.hpp"
#include "builtin_support.hpp"
#include "korvo/semver.hpp"

namespace korvo::detail {
namespace {

constexpr std::string_view kInvalidEventName = "invalid event name `{}`";
constexpr std::string_view kUnknownFolder = "unknown directory `{}`";
constexpr std::string_view kNoFolder = "the directory `{}` is not available on this system";

void answer_status(CommandCall& call, const Status& status) {
  if (status) resolve_invoke_null(call);
  else reject_invoke(call, status.error().message);
}

template <class T, class F>
void answer(CommandCall& call, const Result<T>& result, F to_json) {
  if (result) resolve_invoke_json(call, to_json(*result));
  else reject_invoke(call, result.error().message);
}

Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size_json(m.size)},
          {"position", position_json(m.position)},
          {"workArea",
           {{"position", {{"x", m.work_area.x}, {"y", m.work_area.y}}},
            {"size", {{"width", m.work_area.width}, {"height", m.work_area.height}}}}},
          {"scaleFactor", m.scale_factor}};
}

Json optional_monitor_json(const std::optional<MonitorInfo>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// An optional text argument: absent (or null) gives none; any other kind is
// the usual argument error.
Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key) {
  const Json* args = std::get_if<Json>(&call.body);
  if (!args || !args->is_object()) return std::optional<std::string>{};
  auto it = args->find(key);
  if (it == args->end() || it->is_null()) return std::optional<std::string>{};
  auto text = KORVO_TRY(command_arg_text(call, key));
  return std::optional<std::string>(std::move(text));
}

Result<std::vector<std::string>> text_list(const CommandCall& call, std::string_view key) {
  auto value = KORVO_TRY(command_arg_json(call, key));
  if (!value.is_array()) return wrong_arg(call, key, value, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) return wrong_arg(call, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// ---------------------------------------------------------------- windows

std::string target_label(const CommandCall& call) {
  if (const Json* args = std::get_if<Json>(&call.body); args && args->is_object()) {
    auto it = args->find("label");
    if (it != args->end() && it->is_string()) return it->get<std::string>();
  }
  return call.caller.window_label;
}

Result<WindowRef> target_window(App& app, const CommandCall& call) {
  const std::string label = target_label(call);
  auto window = find_window(app.ref(), label);
  if (!window) return Error{format_text(kWindowNotFoundTemplate, {label})};
  return *window;
}

// The configured settings of a window; the flags no granted command can
// change are answered from them.
const WindowSettings* configured(App& app, const std::string& label) {
  for (const auto& s : app.context().configuration.windows)
    if (s.label == label) return &s;
  return nullptr;
}

template <class F>
void with_window(App& app, CommandCall& call, F f) {
  auto window = target_window(app, call);
  if (!window) {
    reject_invoke(call, window.error().message);
    return;
  }
  f(*window);
}

#define KORVO_WINDOW_STATUS(fn)                                                                   \
  [](App& app, CommandCall& call) {                                                               \
    with_window(app, call, [&](const WindowRef& w) { answer_status(call, fn(w)); });              \
  }
#define KORVO_WINDOW_QUERY(fn, convert)                                                           \
  [](App& app, CommandCall& call) {                                                               \
    with_window(app, call, [&](const WindowRef& w) { answer(call, fn(w), convert); });            \
  }

const auto kSame = [](const auto& v) { return Json(v); };

template <bool WindowSettings::*Flag>
void configured_flag(App& app, CommandCall& call) {
  with_window(app, call, [&](const WindowRef& w) {
    const WindowSettings* s = configured(app, w.label());
    resolve_invoke_json(call, s ? s->*Flag : true);
  });
}

const std::map<std::string_view, Handler>& window_commands() {
  static const std::map<std::string_view, Handler> table = {
      {"activity_name", platform_only},
      {"available_monitors",
       [](App& app, CommandCall& call) {
         Json list = Json::array();
         for (const auto& m : available_monitors(app.ref())) list.push_back(monitor_json(m));
         resolve_invoke_json(call, std::move(list));
       }},
      {"current_monitor", KORVO_WINDOW_QUERY(window_current_monitor, optional_monitor_json)},
      {"cursor_position",
       [](App& app, CommandCall& call) {
         auto p = app.on_main<std::optional<PhysicalPosition>>([&] { return app.backend().cursor_position(); });
         if (p) resolve_invoke_json(call, position_json(*p));
         else reject_invoke(call, "the cursor position is not known");
       }},
      {"get_all_windows",
       [](App& app, CommandCall& call) {
         Json labels = Json::array();
         for (const auto& w : all_windows(app.ref())) labels.push_back(w.label());
         resolve_invoke_json(call, std::move(labels));
       }},
      {"hide", KORVO_WINDOW_STATUS(window_hide)},
      {"inner_position", KORVO_WINDOW_QUERY(window_inner_position, position_json)},
      {"inner_size", KORVO_WINDOW_QUERY(window_inner_size, size_json)},
      {"internal_toggle_maximize",
       [](App& app, CommandCall& call) {
         with_window(app, call, [&](const WindowRef& w) {
           const WindowSettings* s = configured(app, w.label());
           auto resizable = window_is_resizable(w);
           // A window that cannot be maximised ignores the gesture.
           if ((s && !s->maximizable) || (resizable && !*resizable)) return resolve_invoke_null(call);
           answer_status(call, window_toggle_maximize(w));
         });
       }},
      {"is_always_on_top", KORVO_WINDOW_QUERY(window_is_always_on_top, kSame)},
      {"is_closable", configured_flag<&WindowSettings::closable>},
      {"is_decorated", KORVO_WINDOW_QUERY(window_is_decorated, kSame)},
      {"is_enabled",
       [](App& app, CommandCall& call) {
         // No granted command disables a window.
         with_window(app, call, [&](const WindowRef&) { resolve_invoke_json(call, true); });
       }},
      {"is_focused", KORVO_WINDOW_QUERY(window_is_focused, kSame)},
      {"is_fullscreen", KORVO_WINDOW_QUERY(window_is_fullscreen, kSame)},
      {"is_maximizable", configured_flag<&WindowSettings::maximizable>},
      {"is_maximized", KORVO_WINDOW_QUERY(window_is_maximized, kSame)},
      {"is_minimizable", configured_flag<&WindowSettings::minimizable>},
      {"is_minimized", KORVO_WINDOW_QUERY(window_is_minimized, kSame)},
      {"is_resizable", KORVO_WINDOW_QUERY(window_is_resizable, kSame)},
      {"is_visible", KORVO_WINDOW_QUERY(window_is_visible, kSame)},
      {"monitor_from_point",
       [](App& app, CommandCall& call) {
         auto x = command_arg_number(call, "x");
         if (!x) return reject_invoke(call, x.error().message);
         auto y = command_arg_number(call, "y");
         if (!y) return reject_invoke(call, y.error().message);
         for (const auto& m : available_monitors(app.ref())) {
           const double left = m.position.x, top = m.position.y;
           if (*x >= left && *x < left + m.size.width && *y >= top && *y < top + m.size.height)
             return resolve_invoke_json(call, monitor_json(m));
         }
         resolve_invoke_json(call, nullptr);
       }},
      {"outer_position", KORVO_WINDOW_QUERY(window_outer_position, position_json)},
      {"outer_size", KORVO_WINDOW_QUERY(window_outer_size, size_json)},
      {"primary_monitor",
       [](App& app, CommandCall& call) { resolve_invoke_json(call, optional_monitor_json(primary_monitor(app.ref()))); }},
      {"scale_factor", KORVO_WINDOW_QUERY(window_scale_factor, kSame)},
      {"scene_identifier", platform_only},
      {"set_focus", KORVO_WINDOW_STATUS(window_set_focus)},
      {"show", KORVO_WINDOW_STATUS(window_show)},
      {"start_dragging", KORVO_WINDOW_STATUS(window_start_dragging)},
      {"theme",
       [](App& app, CommandCall& call) {
         with_window(app, call, [&](const WindowRef& w) {
           const WindowSettings* s = configured(app, w.label());
           if (s && s->theme) resolve_invoke_json(call, *s->theme == Theme::Dark ? "dark" : "light");
           else resolve_invoke_json(call, nullptr);
         });
       }},
      {"title", KORVO_WINDOW_QUERY(window_title, kSame)},
  };
  return table;
}

#undef KORVO_WINDOW_STATUS
#undef KORVO_WINDOW_QUERY

// ---------------------------------------------------------------- web views

// Each window holds one web view under the window's label.
const std::map<std::string_view, Handler>& webview_commands() {
  static const std::map<std::string_view, Handler> table = {
      {"get_all_webviews",
       [](App& app, CommandCall& call) {
         Json list = Json::array();
         for (const auto& w : all_windows(app.ref()))
           list.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
         resolve_invoke_json(call, std::move(list));
       }},
      {"internal_toggle_devtools",
       [](App& app, CommandCall& call) {
         with_window(app, call, [&](const WindowRef& w) {
           auto& record = w.record();
           answer_status(call, app.on_main<Status>([&]() -> Status {
             if (record.destroyed || !record.native) return Error{"window not found"};
             return record.native->toggle_devtools();
           }));
         });
       }},
      {"webview_position",
       [](App& app, CommandCall& call) {
         with_window(app, call, [&](const WindowRef& w) { answer(call, window_inner_position(w), position_json); });
       }},
      {"webview_size",
       [](App& app, CommandCall& call) {
         with_window(app, call, [&](const WindowRef& w) { answer(call, window_inner_size(w), size_json); });
       }},
  };
  return table;
}

// ---------------------------------------------------------------- events

// "target" names the windows an event goes to: a label, {label}, or any
// window when absent or {"kind":"Any"}.
std::optional<std::string> emit_target(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    auto kind = target.find("kind");
    if (kind != target.end() && *kind == "Any") return std::nullopt;
    auto label = target.find("label");
    if (label != target.end() && label->is_string()) return label->get<std::string>();
  }
  return std::nullopt;
}

Result<std::string> event_name(const CommandCall& call) {
  auto event = KORVO_TRY(command_arg_text(call, "event"));
  if (!is_valid_event_name(event)) return Error{format_text(kInvalidEventName, {event})};
  return event;
}

// A listener's number: the page API counts them from 1.
Result<std::uint64_t> listener_number(const CommandCall& call, std::string_view key) {
  auto number = KORVO_TRY(command_arg_number(call, key));
  if (!(number >= 0 && number <= 9007199254740991.0) || number != static_cast<double>(static_cast<std::uint64_t>(number)))
    return wrong_arg(call, key, *command_arg_json(call, key), "u64");
  return static_cast<std::uint64_t>(number);
}

Json payload_of(const CommandCall& call) {
  const Json* args = std::get_if<Json>(&call.body);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find("payload");
  return it == args->end() ? Json(nullptr) : *it;
}

const std::map<std::string_view, Handler>& event_commands() {
  static const std::map<std::string_view, Handler> table = {
      {"emit",
       [](App& app, CommandCall& call) {
         auto event = event_name(call);
         if (!event) return reject_invoke(call, event.error().message);
         answer_status(call, emit_event(app.ref(), *event, payload_of(call)));
       }},
      {"emit_to",
       [](App& app, CommandCall& call) {
         auto event = event_name(call);
         if (!event) return reject_invoke(call, event.error().message);
         auto target = command_arg_json(call, "target");
         std::optional<std::string> label = target ? emit_target(*target) : std::nullopt;
         if (label) answer_status(call, emit_event_to(app.ref(), EmitTarget::by_label(*label), *event, payload_of(call)));
         else answer_status(call, emit_event(app.ref(), *event, payload_of(call)));
       }},
      // The shell keeps the listeners a page registers and delivers an event
      // only to those: a page that registered none (or was not allowed to)
      // never has event code run in it.
      {"listen",
       [](App& app, CommandCall& call) {
         auto event = event_name(call);
         if (!event) return reject_invoke(call, event.error().message);
         auto handler = listener_number(call, "handler");
         if (!handler) return reject_invoke(call, handler.error().message);
         if (auto record = caller_window(app, call)) {
           const EventListenerKey key{call.caller.document, *handler};
           std::erase_if((*record)->listeners, [&](const auto& l) { return l.first == key; });
           (*record)->listeners.emplace_back(key, *event);
         }
         resolve_invoke_json(call, *handler);
       }},
      {"unlisten",
       [](App& app, CommandCall& call) {
         auto event = event_name(call);
         if (!event) return reject_invoke(call, event.error().message);
         auto id = listener_number(call, "eventId");
         if (!id) return reject_invoke(call, id.error().message);
         if (auto record = caller_window(app, call)) {
           const EventListenerKey key{call.caller.document, *id};
           std::erase_if((*record)->listeners, [&](const auto& l) { return l.first == key && l.second == *event; });
         }
         resolve_invoke_null(call);
       }},
  };
  return table;
}

// ---------------------------------------------------------------- the application

const std::map<std::string_view, Handler>& app_commands() {
  static const std::map<std::string_view, Handler> table = {
      {"bundle_type",
       [](App&, CommandCall& call) {
         // Only an AppImage says what it is; a plain binary has no bundle.
         resolve_invoke_json(call, process::environment("APPIMAGE") ? Json("appimage") : Json(nullptr));
       }},
      {"identifier", [](App& app, CommandCall& call) { resolve_invoke_json(call, app.context().configuration.identifier); }},
      {"korvo_version", [](App&, CommandCall& call) { resolve_invoke_json(call, kShellVersion); }},
      {"name", [](App& app, CommandCall& call) { resolve_invoke_json(call, app.context().productInfo.name); }},
      // The application plug-in's listeners serve mobile life-cycle events.
      {"register_listener", platform_only},
      {"remove_listener", platform_only},
      {"supports_multiple_windows", [](App&, CommandCall& call) { resolve_invoke_json(call, true); }},
      {"version",
       [](App& app, CommandCall& call) { resolve_invoke_json(call, version_text(app.context().productInfo.version)); }},
  };
  return table;
}

// ---------------------------------------------------------------- paths

// Path texts with the rules of POSIX paths as pages know them from web
// tooling: "/" separates, "." and ".." are resolved lexically.
std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  if (out.empty()) return absolute ? "/" : ".";
  if (trailing && out != "/") out += '/';
  return out;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string basename_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dirname_of(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = strip_trailing_slashes(path.substr(0, slash));
  return dir.empty() ? "/" : std::string(dir);
}

std::string extname_of(std::string_view path) {
  std::string base = basename_of(path);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

std::string resolve_paths(App& app, const std::vector<std::string>& paths) {
  std::string resolved;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (it->front() == '/') break;
  }
  if (resolved.empty() || resolved.front() != '/')
    resolved = app.backend().working_directory().value_or("/") + "/" + resolved;
  return std::string(strip_trailing_slashes(normalize_path(resolved)));
}

// The folder names resolve_directory knows, as the page API sends them.
constexpr std::string_view kFolders[] = {
    "app_cache", "app_config", "app_data", "app_local_data", "app_log", "audio",    "cache",   "config",
    "data",      "desktop",    "document", "download",       "executable", "font", "home",    "local_data",
    "picture",   "public",     "resource", "runtime",        "template", "temp",     "video"};

template <class F>
void with_path(CommandCall& call, F f) {
  auto path = command_arg_text(call, "path");
  if (!path) return reject_invoke(call, path.error().message);
  f(*path);
}

template <class F>
void with_paths(CommandCall& call, F f) {
  auto paths = text_list(call, "paths");
  if (!paths) return reject_invoke(call, paths.error().message);
  f(*paths);
}

const std::map<std::string_view, Handler>& path_commands() {
  static const std::map<std::string_view, Handler> table = {
      {"basename",
       [](App&, CommandCall& call) {
         with_path(call, [&](const std::string& path) {
           auto ext = optional_text(call, "ext");
           if (!ext) return reject_invoke(call, ext.error().message);
           std::string base = basename_of(path);
           if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext))
             base.resize(base.size() - (*ext)->size());
           resolve_invoke_json(call, base);
         });
       }},
      {"dirname", [](App&, CommandCall& call) {
         with_path(call, [&](const std::string& p) { resolve_invoke_json(call, dirname_of(p)); });
       }},
      {"extname", [](App&, CommandCall& call) {
         with_path(call, [&](const std::string& p) { resolve_invoke_json(call, extname_of(p)); });
       }},
      {"is_absolute", [](App&, CommandCall& call) {
         with_path(call, [&](const std::string& p) { resolve_invoke_json(call, !p.empty() && p.front() == '/'); });
       }},
      {"join", [](App&, CommandCall& call) {
         with_paths(call, [&](const std::vector<std::string>& ps) { resolve_invoke_json(call, join_paths(ps)); });
       }},
      {"normalize", [](App&, CommandCall& call) {
         with_path(call, [&](const std::string& p) { resolve_invoke_json(call, normalize_path(p)); });
       }},
      {"resolve", [](App& app, CommandCall& call) {
         with_paths(call, [&](const std::vector<std::string>& ps) { resolve_invoke_json(call, resolve_paths(app, ps)); });
       }},
      {"resolve_directory",
       [](App& app, CommandCall& call) {
         auto name = command_arg_text(call, "directory");
         if (!name) return reject_invoke(call, name.error().message);
         auto sub = optional_text(call, "path");
         if (!sub) return reject_invoke(call, sub.error().message);
         if (std::find(std::begin(kFolders), std::end(kFolders), *name) == std::end(kFolders))
           return reject_text(call, kUnknownFolder, *name);
         auto folder = app.on_main<std::optional<std::filesystem::path>>(
             [&] { return app.backend().known_folder(*name, app.context().configuration.identifier); });
         if (!folder) return reject_text(call, kNoFolder, *name);
         std::string out = folder->string();
         if (*sub && !(*sub)->empty()) out = (*sub)->front() == '/' ? **sub : join_paths({out, **sub});
         resolve_invoke_json(call, out);
       }},
  };
  return table;
}

bool run_from(const std::map<std::string_view, Handler>& table, App& app, std::string_view command,
              CommandCall& call) {
  auto it = table.find(command);
  if (it == table.end()) return false;
  it->second(app, call);
  return true;
}

}  // namespace

bool handle_builtin_command(App& app, std::string_view group, std::string_view command, CommandCall& call) {
  if (group == "window") return run_from(window_commands(), app, command, call);
  if (group == "webview") return run_from(webview_commands(), app, command, call);
  if (group == "event") return run_from(event_commands(), app, command, call);
  if (group == "app") return run_from(app_commands(), app, command, call);
  if (group == "path") return run_from(path_commands(), app, command, call);
  return false;
}

}  // namespace korvo::detail
