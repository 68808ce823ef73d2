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

}  // namespace

bool dispatch_command(CommandCall call) {
  auto command = match(call.name);
  if (!command) return false;

  // Arguments are extracted in table order; the first failure rejects.
#define KR_ARG(var, expr)                      \
  auto var = (expr);                           \
  if (!var) {                                  \
    reject_invoke(call, var.error().message);  \
    return true;                               \
  }

  switch (*command) {
    case Command::ShowWindow: {
      AppRef app = command_arg_app(call);
      KR_ARG(label, command_arg_text(call, "label"));
      show_window(app, std::move(label).value());
      resolve_invoke_null(call);
      break;
    }
    case Command::HideWindow: {
      AppRef app = command_arg_app(call);
      KR_ARG(label, command_arg_text(call, "label"));
      hide_window(app, std::move(label).value());
      resolve_invoke_null(call);
      break;
    }
    case Command::KlasikFile: {
      KR_ARG(name, command_arg_text(call, "name"));
      resolve_invoke_result(call, klasik_file(std::move(name).value()));
      break;
    }
    case Command::ClampWindow: {
      clamp_window(command_arg_app(call));
      resolve_invoke_null(call);
      break;
    }
    case Command::SetTrayTitle: {
      AppRef app = command_arg_app(call);
      KR_ARG(text, command_arg_text(call, "text"));
      set_tray_title(app, std::move(text).value());
      resolve_invoke_null(call);
      break;
    }
    case Command::CompactWindow: {
      AppRef app = command_arg_app(call);
      KR_ARG(width, command_arg_number(call, "width"));
      KR_ARG(height, command_arg_number(call, "height"));
      compact_window(app, *width, *height);
      resolve_invoke_null(call);
      break;
    }
    case Command::RestoreWindow: {
      restore_window(command_arg_app(call));
      resolve_invoke_null(call);
      break;
    }
  }
#undef KR_ARG
  return true;
}

}  // namespace kestrune
