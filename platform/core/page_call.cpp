#include "korvo/page_call.hpp"

#include "korvo/url.hpp"

namespace korvo {

std::optional<PageOrigin> page_origin_of(std::string_view serialised, std::string_view local_origin) {
  if (serialised.empty() || serialised == "null") return std::nullopt;
  if (serialised == local_origin) return PageOrigin::local();
  auto url = parse_url(std::string(serialised) + "/");
  // Only an origin, nothing more: "https://host/x" is not one.
  if (!url || url->origin() != serialised) return std::nullopt;
  return PageOrigin::remote(std::move(url).value());
}

bool json_depth_within(std::span<const std::uint8_t> text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::uint8_t c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<CommandBody> page_call_body(const PageCallRequest& request) {
  if (request.body_size > kPageBodyCap || request.body.size() > kPageBodyCap)
    return Error{format_text(kBodyTooLargeTemplate, {request.name, std::to_string(kPageBodyCap)})};
  if (request.kind == PageBodyKind::Bytes) return CommandBody{request.body};
  if (request.body.empty()) return CommandBody{Json::object()};
  if (!json_depth_within(request.body, kPageJsonDepth))
    return Error{format_text(kBodyTooDeepTemplate, {request.name, std::to_string(kPageJsonDepth)})};
  Json args = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
  if (args.is_discarded()) return Error{format_text(kBodyNotJsonTemplate, {request.name})};
  return CommandBody{std::move(args)};
}

}  // namespace korvo
