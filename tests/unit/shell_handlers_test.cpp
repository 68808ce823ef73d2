// The setup step and the shell's handlers: tray, close to tray, shortcut,
// second start; and the second-start message.
#include "korvo/second_start.hpp"
#include "shell_fixture.hpp"

namespace kestrune {
namespace {

using korvo::KeyPhase;
using korvo::PhysicalPosition;

TEST(SetupShell, MakesTheTrayWithItsMenu) {
  testing::ShellApp shell;
  ASSERT_EQ(shell.sim->trays.size(), 1u);
  auto& tray = shell.tray();
  EXPECT_EQ(tray.id, "kestrune-tray");
  EXPECT_EQ(tray.tooltip, "Kestrune");
  EXPECT_FALSE(tray.title);
  EXPECT_TRUE(tray.show_menu_on_left_click);
  ASSERT_TRUE(tray.icon);
  EXPECT_EQ(tray.icon->width, 32u);
  EXPECT_EQ(tray.icon->rgba.size(), 4096u);
  // A copy, not the program's constant pixels.
  EXPECT_NE(tray.icon->rgba.data(), shell.app->context().defaultWindowIcon->rgba.data());
  ASSERT_TRUE(tray.menu);
  const auto& items = *tray.menu->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].spec->id, "show");
  EXPECT_EQ(items[0].spec->text, "Kestrune'ı Aç");
  EXPECT_EQ(items[1].spec->id, "quit");
  EXPECT_EQ(items[1].spec->text, "Çıkış");
  for (const auto& item : items) {
    EXPECT_TRUE(item.spec->enabled);
    EXPECT_FALSE(item.spec->accelerator);
  }
}

TEST(SetupShell, PullsARestoredPositionBackBeforeTheTrayExists) {
  std::vector<std::string> order;
  testing::ShellApp shell([](auto&) {}, true, /*with_setup=*/false);
  auto& w = shell.main();
  w.position = {5000, -400};
  ASSERT_TRUE(setup_shell(shell.ref()));
  EXPECT_EQ(w.position, (PhysicalPosition{1840, 0}));
  EXPECT_EQ(shell.sim->trays.size(), 1u);
}

TEST(SetupShell, WithoutMainWindowTheTrayIsStillMade) {
  testing::ShellApp shell([](auto&) {}, /*with_main=*/false);
  EXPECT_EQ(shell.sim->trays.size(), 1u);
  shell.sim->click_tray_menu("kestrune-tray", "show");  // nothing to show
}

TEST(SetupShell, CreationErrorsAreReturned) {
  struct Case {
    const char* name;
    std::function<void(korvo::sim::SimBackend&)> prepare;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"show item", [](auto& s) { s.fail_menu_item = "show"; }, "menu item `show` could not be created"},
      {"quit item", [](auto& s) { s.fail_menu_item = "quit"; }, "menu item `quit` could not be created"},
      {"menu", [](auto& s) { s.fail_menu = true; }, "the menu could not be created"},
      {"tray", [](auto& s) { s.fail_tray = true; }, "the notification area refused the icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp shell(c.prepare, true, false);
    auto status = setup_shell(shell.ref());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_TRUE(shell.sim->trays.empty());
  }
}

TEST(SetupShell, PanicsWithoutIcon) {
  auto sim = std::make_shared<korvo::sim::SimBackend>();
  korvo::sim::prepare_next_backend(sim);
  auto context = build_app_context(kestrune_asset_table());
  context.defaultWindowIcon.reset();
  auto app = korvo::unwrap(korvo::build_app(korvo::new_app_builder(), std::move(context)));
  try {
    korvo::discard(setup_shell(app->ref()));
    FAIL() << "no panic";
  } catch (const korvo::Panic& p) {
    EXPECT_STREQ(p.what(), "icon");
  }
}

TEST(Handlers, CloseHidesToTheTray) {
  testing::ShellApp shell;
  auto& w = shell.main();
  w.fullscreen = true;
  shell.sim->request_close("main");
  EXPECT_FALSE(w.closed);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_EQ(w.log, (std::vector<std::string>{"set_fullscreen(false)", "hide()"}));

  shell.sim->click_tray_menu("kestrune-tray", "show");
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_FALSE(w.fullscreen);
}

// Hidden, the window comes back only through the tray icon; while no
// notification area shows the icon, closing minimises it instead, so the
// task bar still leads back to it. The rows run in order on one program, as
// notification areas come and go.
TEST(Handlers, CloseHidesOnlyWhileTheTrayIconIsShown) {
  struct Row {
    bool notification_area;
    bool icon_visible;
    const char* last_step;
  };
  const Row rows[] = {
      {false, true, "minimize()"},
      {true, true, "hide()"},
      {true, false, "minimize()"},
      {true, true, "hide()"},
      {false, true, "minimize()"},
  };
  testing::ShellApp shell;
  auto& w = shell.main();
  auto tray = korvo::find_tray(shell.ref(), kTrayId);
  ASSERT_TRUE(tray);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.last_step) + (row.notification_area ? " with" : " without") + " an area");
    w.visible = true;
    w.minimized = false;
    w.fullscreen = true;
    w.log.clear();
    shell.tray().notification_area = row.notification_area;
    korvo::discard(korvo::tray_set_visible(*tray, row.icon_visible));
    shell.sim->request_close("main");
    EXPECT_FALSE(w.closed);
    EXPECT_FALSE(w.fullscreen);
    EXPECT_EQ(w.log, (std::vector<std::string>{"set_fullscreen(false)", row.last_step}));
  }
}

// Minimised in place of hiding, the window comes back by the ways back of a
// hidden one; a window the user minimised stays minimised.
TEST(Handlers, AWindowMinimisedOnCloseComesBackLikeAHiddenOne) {
  testing::ShellApp shell;
  auto& w = shell.main();
  shell.tray().notification_area = false;
  shell.sim->request_close("main");
  ASSERT_TRUE(w.minimized);
  on_second_instance(shell.ref(), {}, "");
  EXPECT_TRUE(w.visible && !w.minimized && w.focused);

  shell.sim->request_close("main");
  shell.tray().notification_area = true;
  shell.sim->click_tray_menu("kestrune-tray", "show");
  EXPECT_TRUE(w.visible && !w.minimized && w.focused);

  shell.sim->user_minimize("main", true);
  on_second_instance(shell.ref(), {}, "");
  shell.sim->click_tray_menu("kestrune-tray", "show");
  EXPECT_TRUE(w.minimized);
}

TEST(Handlers, CompactModeSurvivesHideAndShow) {
  testing::ShellApp shell;
  auto& w = shell.main();
  compact_window(shell.ref(), 360, 200);
  w.position = {300, 200};
  shell.sim->request_close("main");
  shell.sim->click_tray_menu("kestrune-tray", "show");
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.decorated);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.size, (korvo::PhysicalSize{360, 200}));
  EXPECT_EQ(w.position, (PhysicalPosition{300, 200}));
}

TEST(Handlers, TrayQuitRequestsExitAndOtherIdsDoNothing) {
  testing::ShellApp shell;
  shell.sim->click_tray_menu("kestrune-tray", "settings");
  shell.sim->click_tray_menu("kestrune-tray", "Quit");
  EXPECT_FALSE(shell.sim->exit_requested);
  EXPECT_TRUE(shell.main().log.empty());
  shell.sim->click_tray_menu("kestrune-tray", "quit");
  EXPECT_EQ(shell.sim->exit_requested, 0);
}

TEST(Handlers, TrayQuitWhenTheLoopNoLongerRuns) {
  testing::ShellApp shell;
  shell.sim->set_loop_running(false);
  ::testing::internal::CaptureStderr();
  try {
    shell.sim->click_tray_menu("kestrune-tray", "quit");
    FAIL() << "did not exit";
  } catch (const korvo::sim::ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("failed to exit: failed to send message to the webview"), std::string::npos) << err;
  EXPECT_EQ(shell.sim->log, (std::vector<std::string>{"cleanup", "exit 0"}));
}

TEST(Handlers, SecondStartShowsAndFocusesMain) {
  testing::ShellApp shell;
  auto& w = shell.main();
  hide_window(shell.ref(), "main");
  w.log.clear();
  on_second_instance(shell.ref(), {"kestrune", "--anything"}, "/elsewhere");
  EXPECT_EQ(w.log, (std::vector<std::string>{"show()", "set_focus()"}));
  EXPECT_TRUE(w.visible && w.focused);
}

TEST(Handlers, ShortcutPressedEmitsOnceReleasedNothing) {
  testing::ShellApp shell;
  auto& w = shell.main();
  korvo::KeyCombo combo = korvo::unwrap(korvo::parse_shortcut("ctrl+alt+p"));
  shell.sim->page_call("main", korvo::PageOrigin::local(), "plugin:event|listen",
                       korvo::Json{{"event", "kr-toggle-focus"}, {"handler", 3}});
  on_focus_shortcut(shell.ref(), combo, {combo.id, KeyPhase::Pressed});
  on_focus_shortcut(shell.ref(), combo, {combo.id, KeyPhase::Released});
  ASSERT_EQ(w.deliveries.size(), 1u);
  EXPECT_EQ(w.deliveries[0].event, "kr-toggle-focus");
  EXPECT_EQ(w.deliveries[0].payload, nullptr);
}

TEST(Handlers, OtherWindowNoticesAreIgnored) {
  testing::ShellApp shell;
  shell.sim->user_move("main", {10, 10});
  shell.sim->user_resize("main", {1000, 700});
  EXPECT_TRUE(shell.main().visible);
  EXPECT_TRUE(shell.main().log.empty());
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SecondStartMessage, EncodesCwdAndArgs) {
  struct Case {
    const char* name;
    std::string cwd;
    std::vector<std::string> args;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain", "/home/u", {"kestrune", "a|b"}, std::string("/home/u|kestrune|a|b\0", 21)},
      {"nothing", "", {}, std::string("\0", 1)},
      {"valid non-ASCII folder", "/home/\xC3\xBC", {"k"}, std::string("/home/\xC3\xBC|k\0", 11)},
      // An argument that is not valid UTF-8 is passed lossily, a folder that
      // is not is sent as the empty text.
      {"invalid argument", "/x", {"\xff"}, std::string("/x|\xEF\xBF\xBD\0", 7)},
      {"invalid folder", "/tmp/\xff\xfe", {"kestrune"}, std::string("|kestrune\0", 10)},
      {"cut sequence in folder", "/tmp/\xC3", {}, std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(korvo::encode_second_start(c.cwd, c.args), bytes_of(c.bytes)) << c.name;
}

TEST(SecondStartMessage, DecodesAsTheRunningCopyReadsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t stated;
    std::string cwd;
    std::vector<std::string> args;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"empty text", "\0"s, 1, "", {}},
      {"nothing at all", "", 0, "", {}},
      {"cwd and args", "/w|prog|x\0"s, 10, "/w", {"prog", "x"}},
      {"bar inside an argument", "/w|prog|a|b\0"s, 12, "/w", {"prog", "a", "b"}},
      {"empty pieces", "||\0"s, 3, "", {"", ""}},
      {"invalid UTF-8", "/w|\xC3\x28|\xF0\x9F\x98\0"s, 11, "/w", {"\xEF\xBF\xBD(", "\xEF\xBF\xBD"}},
      {"no NUL", "/w|prog"s, 7, "/w", {"prog"}},
      {"stated shorter", "/w|prog|x\0"s, 4, "/w", {"p"}},
      {"stated longer than the bytes", "/w|p"s, 100, "/w", {"p"}},
      {"text after the NUL ignored", "/w|a\0|b"s, 7, "/w", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto notice = korvo::decode_second_start(1542, bytes_of(c.bytes), c.stated);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->cwd, c.cwd);
    EXPECT_EQ(notice->args, c.args);
  }
  EXPECT_FALSE(korvo::decode_second_start(1543, bytes_of("/w|p"), 4));
  EXPECT_FALSE(korvo::decode_second_start(0, bytes_of("/w|p"), 4));
}

}  // namespace
}  // namespace kestrune
