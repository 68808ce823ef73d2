#include "korvo/event.hpp"

#include <cctype>

#include "korvo/app.hpp"
#include "korvo/detail/records.hpp"
#include "korvo/events_script.hpp"

namespace korvo {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

std::string event_script(std::string_view event, const Json& payload) {
  Json message = {{"event", std::string(event)}, {"payload", payload}};
  return "window.__KORVO_INTERNALS__&&window.__KORVO_INTERNALS__.onEvent(" + message.dump() + ")";
}

namespace {
Status emit_where(AppRef app, std::string_view event, const Json& payload, const std::string* label) {
  if (!is_valid_event_name(event)) return Error{"invalid event name: " + std::string(event)};
  const std::string script = event_script(event, payload);
  return app->on_main<Status>([&]() -> Status {
    for (const auto& w : app->windows()) {
      if (w->destroyed || (label && w->label != *label)) continue;
      discard(w->native->evaluate_script(script));
    }
    return {};
  });
}
}  // namespace

Status emit_event_to(AppRef app, const EmitTarget& target, std::string_view event, const Json& payload) {
  return emit_where(app, event, payload, &target.label);
}

Status emit_event(AppRef app, std::string_view event, const Json& payload) {
  return emit_where(app, event, payload, nullptr);
}

}  // namespace korvo
