// The window commands: the operations they ask for, in order, and the clamp
// arithmetic.
#include "shell_fixture.hpp"

namespace kestrune {
namespace {

using korvo::MonitorInfo;
using korvo::PhysicalPosition;
using Log = std::vector<std::string>;

TEST(WindowCommands, CompactThenRestore) {
  testing::ShellApp shell;
  auto& w = shell.main();
  w.fullscreen = true;
  compact_window(shell.ref(), 360, 200);
  EXPECT_EQ(w.log, (Log{"set_fullscreen(false)", "set_min_size(none)", "set_decorations(false)",
                        "set_always_on_top(true)", "set_size(logical 360x200)"}));
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.decorated);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.size, (korvo::PhysicalSize{360, 200}));  // below the 960 x 600 minimum

  w.log.clear();
  restore_window(shell.ref());
  EXPECT_EQ(w.log, (Log{"set_always_on_top(false)", "set_decorations(true)", "set_min_size(logical 960x600)",
                        "set_size(logical 1280x840)", "center()"}));
  EXPECT_TRUE(w.decorated);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_EQ(w.size, (korvo::PhysicalSize{1280, 840}));
  // Centred in the 1920 x 1040 work area, frame included.
  EXPECT_EQ(w.position, (PhysicalPosition{(1920 - 1280) / 2, (1040 - 870) / 2}));
}

TEST(WindowCommands, CompactAtScaleTwoIsLogical) {
  testing::ShellApp shell([](korvo::sim::SimBackend& sim) {
    sim.monitors = {MonitorInfo{"HIDPI", {3840, 2160}, {0, 0}, {0, 0, 3840, 2100}, 2.0}};
  });
  compact_window(shell.ref(), 360, 200);
  EXPECT_EQ(shell.main().size, (korvo::PhysicalSize{720, 400}));
}

TEST(WindowCommands, EveryStepRunsWhenOperationsFail) {
  testing::ShellApp shell;
  shell.main().failing = true;
  compact_window(shell.ref(), 10, 10);
  restore_window(shell.ref());
  EXPECT_EQ(shell.main().log.size(), 10u);
}

TEST(WindowCommands, ShowAndHide) {
  testing::ShellApp shell;
  auto& w = shell.main();
  hide_window(shell.ref(), "main");
  EXPECT_FALSE(w.visible);
  show_window(shell.ref(), "main");
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(w.log, (Log{"hide()", "show()", "set_focus()"}));

  // A minimised window is shown but stays minimised and unfocused.
  w.log.clear();
  w.focused = false;
  w.minimized = true;
  show_window(shell.ref(), "main");
  EXPECT_TRUE(w.minimized);
  EXPECT_FALSE(w.focused);

  // Labels are exact; an unknown one does nothing.
  w.log.clear();
  hide_window(shell.ref(), "Main");
  show_window(shell.ref(), "nope");
  EXPECT_TRUE(w.log.empty());
}

TEST(WindowCommands, NothingWithoutMainWindow) {
  testing::ShellApp shell([](auto&) {}, /*with_main=*/false);
  compact_window(shell.ref(), 360, 200);
  restore_window(shell.ref());
  clamp_window(shell.ref());
  EXPECT_TRUE(shell.sim->windows.empty());
}

struct ClampCase {
  const char* name;
  korvo::WorkArea area;
  PhysicalPosition from;
  std::optional<PhysicalPosition> to;  // none: no move asked for
};

TEST(WindowCommands, ClampKeepsTheCornerInTheWorkArea) {
  const std::vector<ClampCase> cases = {
      {"inside", {0, 0, 1920, 1040}, {100, 100}, std::nullopt},
      {"right edge allowed", {0, 0, 1920, 1040}, {1840, 980}, std::nullopt},
      {"off right and above", {0, 0, 1920, 1040}, {2500, -300}, PhysicalPosition{1840, 0}},
      {"off left", {0, 0, 1920, 1040}, {-50, 500}, PhysicalPosition{0, 500}},
      {"bottom right corner", {0, 0, 1920, 1040}, {1900, 1000}, PhysicalPosition{1840, 980}},
      {"left monitor inside", {-1920, 0, 1920, 1040}, {-1000, 100}, std::nullopt},
      {"left monitor off left", {-1920, 0, 1920, 1040}, {-1950, 100}, PhysicalPosition{-1920, 100}},
      {"left monitor right limit", {-1920, 0, 1920, 1040}, {-50, 100}, PhysicalPosition{-80, 100}},
      {"work area 70 wide", {0, 0, 70, 1040}, {500, 500}, std::nullopt},
      {"work area 50 high", {0, 0, 1920, 50}, {500, 500}, std::nullopt},
      {"work area exactly 80 x 60", {10, 20, 80, 60}, {500, 500}, PhysicalPosition{10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp shell([&](korvo::sim::SimBackend& sim) {
      korvo::PhysicalSize size{c.area.width, c.area.height + 40};
      sim.monitors = {MonitorInfo{"M", size, {c.area.x, c.area.y}, c.area, 1.0}};
    });
    auto& w = shell.main();
    w.position = c.from;
    clamp_window(shell.ref());
    Log expected{"outer_position()", "current_monitor()"};
    if (c.to) expected.push_back("set_position(physical " + std::to_string(c.to->x) + "," + std::to_string(c.to->y) + ")");
    EXPECT_EQ(w.log, expected);
    EXPECT_EQ(w.position, c.to.value_or(c.from));
  }
}

TEST(WindowCommands, ClampStaysWhenQueriesFailOrNoMonitor) {
  testing::ShellApp failing;
  failing.main().failing = true;
  failing.main().position = {5000, 5000};
  clamp_window(failing.ref());
  EXPECT_EQ(failing.main().log, (Log{"outer_position()", "current_monitor()"}));

  testing::ShellApp none([](korvo::sim::SimBackend& sim) { sim.monitors.clear(); });
  none.main().position = {5000, 5000};
  clamp_window(none.ref());
  EXPECT_EQ(none.main().position, (PhysicalPosition{5000, 5000}));
}

}  // namespace
}  // namespace kestrune
