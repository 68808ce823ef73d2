#include "korvo/event.hpp"
#include "korvo/tray.hpp"
#include "shell.hpp"

namespace kestrune {

using namespace korvo;

void on_focus_shortcut(AppRef app, const KeyCombo&, ShortcutTrigger trigger) {
  if (trigger.state == KeyPhase::Released) return;
  discard(emit_event_to(app, EmitTarget::by_label("main"), kToggleFocusEvent, nullptr));
}

namespace {
// The main window that a close request minimised in place of hiding it (main
// thread only). Until the user brings it back, the ways back of a hidden
// window restore it; a window the user minimised stays as it is.
const void* minimised_on_close = nullptr;

void show_and_focus_main(AppRef app) {
  auto main = find_window(app, "main");
  if (!main) return;
  if (minimised_on_close == main->identity()) {
    minimised_on_close = nullptr;
    discard(window_unminimize(*main));
  }
  discard(window_show(*main));
  discard(window_set_focus(*main));
}
}  // namespace

void on_second_instance(AppRef app, std::vector<std::string>, std::string) { show_and_focus_main(app); }

void on_tray_menu_event(AppRef app, const MenuClick& click) {
  if (click.id == kShowItemId) {
    show_and_focus_main(app);
  } else if (click.id == kQuitItemId) {
    if (auto sent = post_exit_request(app, 0); !sent) {
      log_error("failed to exit: " + sent.error().message);
      shutdown_cleanup(app);
      exit_process(app, 0);
    }
  }
}

namespace {
// A hidden window comes back only through the tray icon, so it may be hidden
// only while a notification area shows that icon.
bool tray_reachable(AppRef app) {
  auto tray = find_tray(app, kTrayId);
  if (!tray) return false;
  auto shown = tray_is_shown(*tray);
  return shown && *shown;
}
}  // namespace

void forget_minimised_on_close() { minimised_on_close = nullptr; }

void on_main_window_event(const WindowRef& window, const WindowNotice& notice) {
  if (notice.kind == WindowNotice::Kind::Focused && notice.focused && minimised_on_close == window.identity())
    minimised_on_close = nullptr;
  if (notice.kind != WindowNotice::Kind::CloseRequested) return;
  close_request_prevent(notice);
  discard(window_set_fullscreen(window, false));
  // Without a shown tray icon a minimised window keeps its place in the task
  // bar, where the user finds it again.
  if (tray_reachable(window.app().ref())) {
    minimised_on_close = nullptr;
    discard(window_hide(window));
  } else {
    minimised_on_close = window.identity();
    discard(window_minimize(window));
  }
}

}  // namespace kestrune
