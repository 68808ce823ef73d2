// The desktop shell: start-up, the setup step, the handlers of the tray, the
// shortcut, the main window and second starts, and the page commands.
#pragma once

#include <string>
#include <vector>

#include "korvo/app.hpp"
#include "korvo/menu.hpp"
#include "korvo/plugins.hpp"
#include "korvo/window.hpp"

namespace kestrune {

inline constexpr const char* kShortcutText = "ctrl+alt+p";
inline constexpr const char* kToggleFocusEvent = "kr-toggle-focus";
inline constexpr const char* kTrayId = "kestrune-tray";
inline constexpr const char* kTrayTooltip = "Kestrune";
inline constexpr const char* kShowItemId = "show";
inline constexpr const char* kShowItemText = "Kestrune'ı Aç";
inline constexpr const char* kQuitItemId = "quit";
inline constexpr const char* kQuitItemText = "Çıkış";
inline constexpr const char* kContextThreadName = "kestrune-context";
inline constexpr std::size_t kContextThreadStack = 0x800000;

// Panic texts of start-up.
inline constexpr const char* kShortcutParseFailed = "geçerli kısayol";
inline constexpr const char* kThreadSpawnFailed = "unable to create thread with 8MiB stack";
inline constexpr const char* kBuildFailed = "Kestrune masaüstü derlenemedi";
inline constexpr const char* kContextPanicked = "the generated application context panicked during creation";
inline constexpr const char* kNoIcon = "icon";

// The process's main function; ends the process.
int program_main();
void run_shell();
namespace detail {
// run_shell with another address for the web application (tests only).
void run_shell_with_address(std::string_view address);
}

korvo::Status setup_shell(korvo::AppRef app);

void on_focus_shortcut(korvo::AppRef app, const korvo::KeyCombo& combo, korvo::ShortcutTrigger trigger);
void on_second_instance(korvo::AppRef app, std::vector<std::string> args, std::string cwd);
void on_tray_menu_event(korvo::AppRef app, const korvo::MenuClick& click);
void on_main_window_event(const korvo::WindowRef& window, const korvo::WindowNotice& notice);
// Clears what on_main_window_event remembers of an earlier application.
void forget_minimised_on_close();

bool dispatch_command(korvo::CommandCall call);

void show_window(korvo::AppRef app, std::string label);
void hide_window(korvo::AppRef app, std::string label);
void compact_window(korvo::AppRef app, double width, double height);
void restore_window(korvo::AppRef app);
void clamp_window(korvo::AppRef app);
void set_tray_title(korvo::AppRef app, std::string text);

}  // namespace kestrune
