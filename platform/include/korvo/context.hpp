// Everything about the application that is fixed when the program is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvo/access.hpp"
#include "korvo/assets.hpp"
#include "korvo/config.hpp"

namespace korvo {

// RGBA pixels, rows top to bottom; rgba.size() == 4 * width * height.
// The bytes are referenced where they lie (constant data of the program).
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An icon that owns its pixels.
struct OwnedIconImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  IconImage view() const { return {rgba, width, height}; }
};

OwnedIconImage clone_icon_image(const IconImage& icon);

// The four page scripts run at the start of every page: the page API and the
// page APIs of the global-shortcut, notification and window-state facilities.
struct GlobalApiScripts {
  std::array<std::string_view, 4> scripts;
};

// The window shell's own page scripts, embedded in the program.
GlobalApiScripts global_api_scripts();

struct AppContext {
  AppConfiguration configuration;
  ProductInfo productInfo;
  std::optional<IconImage> defaultWindowIcon;
  AccessAuthority accessAuthority;
  AssetTable assetTable;
  std::optional<GlobalApiScripts> pageScripts;
};

}  // namespace korvo
