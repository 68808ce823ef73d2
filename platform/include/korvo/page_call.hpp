// A page call as a backend receives it, before anything is decided: the
// command's key, the calling document and the body's bytes. The core turns it
// into a CommandCall in a fixed order: who calls first (the access check),
// then what the body holds, so that a caller without a grant never has its
// body looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/access.hpp"
#include "korvo/command.hpp"

namespace korvo {

enum class PageBodyKind { JsonText, Bytes };

struct PageCallRequest {
  std::string name;            // the command key as the page sent it
  // The calling document's origin as the engine serialises it
  // ("https://host", "null" for an opaque origin); never the page's word.
  std::string origin;
  std::uint64_t document = 0;  // the calling document, as the backend numbers them
  std::string webview;         // the calling web view's label; empty: the window's
  PageBodyKind kind = PageBodyKind::JsonText;
  std::vector<std::uint8_t> body;
  // The body's size as the page sent it. A body above kPageBodyCap is not
  // carried at all: the backend leaves `body` empty and states the size.
  std::uint64_t body_size = 0;
};

// The largest body a page may send, and the deepest JSON it may nest. Every
// JSON value the shell copies or walks is bounded by the depth.
inline constexpr std::size_t kPageBodyCap = std::size_t{32} << 20;
inline constexpr std::size_t kPageJsonDepth = 128;

inline constexpr std::string_view kBodyTooLargeTemplate = "the arguments of {} are larger than {} bytes";
inline constexpr std::string_view kBodyNotJsonTemplate = "the arguments of {} are not JSON";
inline constexpr std::string_view kBodyTooDeepTemplate = "the arguments of {} are nested deeper than {} levels";

// The caller's origin from the engine's serialisation: the local pages'
// origin, a tuple origin, or none (empty, "null", not an address).
std::optional<PageOrigin> page_origin_of(std::string_view serialised, std::string_view local_origin);

// True when the JSON text nests arrays and objects no deeper than `limit`.
// Only counts brackets outside strings; the text need not be valid JSON.
bool json_depth_within(std::span<const std::uint8_t> text, std::size_t limit);

// The call's arguments from an admitted request's body, or the rejection text.
Result<CommandBody> page_call_body(const PageCallRequest& request);

}  // namespace korvo
