// Shell-to-page events.
#pragma once

#include <string>
#include <string_view>

#include "korvo/command.hpp"
#include "korvo/result.hpp"

namespace korvo {

// Every window and web view with the label.
struct EmitTarget {
  std::string label;
  static EmitTarget by_label(std::string l) { return {std::move(l)}; }
};

// Delivers the event to the page listeners of each matching web view.
// Nothing happens when no window carries the label.
Status emit_event_to(AppRef app, const EmitTarget& target, std::string_view event, const Json& payload);
// Delivers the event to every web view.
Status emit_event(AppRef app, std::string_view event, const Json& payload);

// Valid event names: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace korvo
