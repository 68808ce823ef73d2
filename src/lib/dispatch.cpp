#include <string_view>

#include "klasik_file.hpp"
#include "shell.hpp"

namespace kestrune {

using namespace korvo;

namespace {

enum class Command { ShowWindow, HideWindow, KlasikFile, ClampWindow, SetTrayTitle, CompactWindow, RestoreWindow };

// The command table, grouped by name length (11, 12, 14 bytes) and compared
// in table order within each length.
constexpr std::pair<std::string_view, Command> kLength11[] = {
    {"show_window", Command::ShowWindow}, {"hide_window", Command::HideWindow}, {"klasik_file", Command::KlasikFile}};
constexpr std::pair<std::string_view, Command> kLength12[] = {{"clamp_window", Command::ClampWindow}};
constexpr std::pair<std::string_view, Command> kLength14[] = {{"set_tray_title", Command::SetTrayTitle},
                                                               {"compact_window", Command::CompactWindow},
                                                               {"restore_window", Command::RestoreWindow}};

template <std::size_t N>
std::optional<Command> find_in(const std::pair<std::string_view, Command> (&table)[N], std::string_view name) {
  for (const auto& [n, c] : table)
    if (n == name) return c;
  return std::nullopt;
}

std::optional<Command> match(std::string_view name) {
  switch (name.size()) {
    case 11: return find_in(kLength11, name);
    case 12: return find_in(kLength12, name);
    case 14: return find_in(kLength14, name);
    default: return std::nullopt;
  }
}

// Runs a matched command: its arguments in table order (the first that
// fails rejects the call, and the body does not run), then its body.
CommandAnswer run(Command command, CommandCall& call) {
  switch (command) {
    case Command::ShowWindow: {
      AppRef app = command_arg_app(call);
      show_window(app, KORVO_TRY(command_arg_text(call, "label")));
      return Json(nullptr);
    }
    case Command::HideWindow: {
      AppRef app = command_arg_app(call);
      hide_window(app, KORVO_TRY(command_arg_text(call, "label")));
      return Json(nullptr);
    }
    case Command::KlasikFile: {
      auto name = KORVO_TRY(command_arg_text(call, "name"));
      return Json(KORVO_TRY(klasik_file(std::move(name))));
    }
    case Command::ClampWindow:
      clamp_window(command_arg_app(call));
      return Json(nullptr);
    case Command::SetTrayTitle: {
      AppRef app = command_arg_app(call);
      set_tray_title(app, KORVO_TRY(command_arg_text(call, "text")));
      return Json(nullptr);
    }
    case Command::CompactWindow: {
      AppRef app = command_arg_app(call);
      const double width = KORVO_TRY(command_arg_number(call, "width"));
      const double height = KORVO_TRY(command_arg_number(call, "height"));
      compact_window(app, width, height);
      return Json(nullptr);
    }
    case Command::RestoreWindow:
      restore_window(command_arg_app(call));
      return Json(nullptr);
  }
  return Json(nullptr);
}

}  // namespace

bool dispatch_command(CommandCall call) {
  auto command = match(call.name);
  if (!command) return false;
  answer_invoke(call, run(*command, call));
  return true;
}

}  // namespace kestrune
