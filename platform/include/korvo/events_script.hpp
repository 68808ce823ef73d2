// How an event reaches the page: the core hands each web view this script,
// which the page API (platform/js/core.js) answers by calling the listeners
// registered for the event.
#pragma once

#include <string>
#include <string_view>

#include "korvo/command.hpp"

namespace korvo {

std::string event_script(std::string_view event, const Json& payload);

}  // namespace korvo
