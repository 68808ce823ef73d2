#include <cstdint>

#include "shell.hpp"

namespace kestrune {

using namespace korvo;

namespace {
// restore_window's own constants, logical pixels.
constexpr double kRestoreMinWidth = 960.0, kRestoreMinHeight = 600.0;
constexpr double kRestoreWidth = 1280.0, kRestoreHeight = 840.0;
// How far the corner must stay from the work area's right and bottom edges.
constexpr std::int32_t kClampMarginX = 80, kClampMarginY = 60;
}  // namespace

void show_window(AppRef app, std::string label) {
  auto w = find_window(app, label);
  if (!w) return;
  discard(window_show(*w));
  discard(window_set_focus(*w));
}

void hide_window(AppRef app, std::string label) {
  auto w = find_window(app, label);
  if (!w) return;
  discard(window_hide(*w));
}

void compact_window(AppRef app, double width, double height) {
  auto w = find_window(app, "main");
  if (!w) return;
  discard(window_set_fullscreen(*w, false));
  // Without the minimum first, a compact size below it would not take.
  discard(window_set_min_size(*w, std::nullopt));
  discard(window_set_decorations(*w, false));
  discard(window_set_always_on_top(*w, true));
  discard(window_set_size(*w, logical_size(width, height)));
}

void restore_window(AppRef app) {
  auto w = find_window(app, "main");
  if (!w) return;
  discard(window_set_always_on_top(*w, false));
  discard(window_set_decorations(*w, true));
  discard(window_set_min_size(*w, logical_size(kRestoreMinWidth, kRestoreMinHeight)));
  discard(window_set_size(*w, logical_size(kRestoreWidth, kRestoreHeight)));
  discard(window_center(*w));
}

void clamp_window(AppRef app) {
  auto w = find_window(app, "main");
  if (!w) return;
  auto position = window_outer_position(*w);
  auto monitor = window_current_monitor(*w);
  if (!position || !monitor || !*monitor) return;
  const WorkArea& area = (*monitor)->work_area;
  // Signed 32-bit arithmetic, wrapping as the platform's integers do.
  auto add = [](std::int32_t a, std::int64_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); };
  const std::int32_t left = area.x;
  const std::int32_t right = add(area.x, static_cast<std::int64_t>(area.width) - kClampMarginX);
  const std::int32_t top = area.y;
  const std::int32_t bottom = add(area.y, static_cast<std::int64_t>(area.height) - kClampMarginY);
  if (right < left || bottom < top) return;
  const auto [x, y] = *position;
  const std::int32_t nx = x < left ? left : x > right ? right : x;
  const std::int32_t ny = y < top ? top : y > bottom ? bottom : y;
  if (nx == x && ny == y) return;
  discard(window_set_position(*w, physical_position(nx, ny)));
}

}  // namespace kestrune
