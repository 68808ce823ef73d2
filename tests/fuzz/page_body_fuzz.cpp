// Fuzz target for the body of a page call: any bytes are refused with a text
// or become arguments that can be copied, walked and written out again
// without running out of stack, however deeply the page nested them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvo/page_call.hpp"

namespace {
std::size_t depth_of(const korvo::Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return value.is_structured() ? deepest + 1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::PageCallRequest request;
  request.name = "plugin:event|emit";
  request.origin = "https://app.kestrune.example";
  request.body.assign(data, data + size);
  request.body_size = size;
  auto body = korvo::page_call_body(request);
  if (!body) {
    if (body.error().message.empty()) __builtin_trap();
    return 0;
  }
  const auto& args = std::get<korvo::Json>(*body);
  if (depth_of(args) > korvo::kPageJsonDepth) __builtin_trap();
  korvo::Json copy = args;
  if (copy != args) __builtin_trap();
  (void)copy.dump(-1, ' ', false, korvo::Json::error_handler_t::replace);
  (void)korvo::describe_json_value(copy);
  return 0;
}
