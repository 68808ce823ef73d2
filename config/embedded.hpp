// Constant data the build embeds into the program: the placeholder page and
// the default window icon. Nothing here is copied; the spans point at the
// bytes where they lie.
#pragma once

#include <cstdint>
#include <span>

#include "korvo/assets.hpp"

namespace kestrune {

inline constexpr std::uint32_t kDefaultIconSize = 32;  // width and height in pixels

// The default window icon: 32 x 32 opaque RGBA pixels, rows top to bottom.
std::span<const std::uint8_t> default_icon_rgba();

// The placeholder page "/index.html" as stored: one Brotli stream.
std::span<const std::uint8_t> index_html_compressed();

// The application's local pages: "/index.html" only, no content-security hashes.
korvo::AssetTable kestrune_asset_table();

}  // namespace kestrune
