// The dispatcher of the seven own commands: matching, argument extraction
// and its error texts, answers.
#include <optional>

#include "klasik_file.hpp"
#include "shell_fixture.hpp"

namespace kestrune {
namespace {

using korvo::CommandCall;
using korvo::CommandReply;
using korvo::Json;
using korvo::RawBody;

struct Dispatched {
  bool taken = false;
  std::optional<CommandReply> reply;
};

Dispatched dispatch(korvo::App& app, std::string name, korvo::CommandBody body) {
  Dispatched d;
  CommandCall call;
  call.name = std::move(name);
  call.body = std::move(body);
  call.app = &app;
  call.caller.window_label = "main";
  call.resolver = [&d](CommandReply r) { d.reply = std::move(r); };
  d.taken = dispatch_command(std::move(call));
  return d;
}

std::string invalid(std::string key, std::string command, std::string reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}
std::string missing(std::string key, std::string command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}
std::string bytes(std::string key, std::string command) {
  return invalid(key, command, "command " + command + " expected a value for key " + key +
                                   " but the IPC call used a bytes payload");
}
std::string wrong(std::string key, std::string command, std::string found, std::string expected) {
  return invalid(key, command, "invalid type: " + found + ", expected " + expected);
}

struct Case {
  const char* name;
  std::string command;
  korvo::CommandBody body;
  bool taken;
  std::optional<bool> ok;     // none: not answered
  Json value;
};

TEST(Dispatcher, AnswersAndArgumentErrors) {
  const Json null = nullptr;
  const std::vector<Case> cases = {
      // Names: exact bytes only.
      {"capital", "Show_window", Json{{"label", "main"}}, false, std::nullopt, null},
      {"trailing blank", "show_window ", Json{{"label", "main"}}, false, std::nullopt, null},
      {"hyphen", "show-window", Json{{"label", "main"}}, false, std::nullopt, null},
      {"empty name", "", Json::object(), false, std::nullopt, null},
      {"plugin key", "plugin:window|show", Json::object(), false, std::nullopt, null},
      // Answers.
      {"show", "show_window", Json{{"label", "main"}}, true, true, null},
      {"show unknown label", "show_window", Json{{"label", "nope"}}, true, true, null},
      {"hide", "hide_window", Json{{"label", "main"}}, true, true, null},
      {"clamp with extras", "clamp_window", Json{{"x", 1}}, true, true, null},
      {"restore empty", "restore_window", Json::object(), true, true, null},
      {"restore non-object", "restore_window", Json(5), true, true, null},
      {"compact integers", "compact_window", Json{{"width", 800}, {"height", 600}}, true, true, null},
      {"tray title", "set_tray_title", Json{{"text", ""}}, true, true, null},
      {"page app member", "show_window", Json{{"app", "x"}, {"label", "main"}}, true, true, null},
      {"unknown track", "klasik_file", Json{{"name", "klasik-8.mp3"}}, true, false, Json(std::string(kUnknownTrack))},
      // Missing keys, in extraction order.
      {"show without label", "show_window", Json::object(), true, false, missing("label", "show_window")},
      {"not an object", "hide_window", Json::array({"main"}), true, false, missing("label", "hide_window")},
      {"compact only height", "compact_window", Json{{"height", 1}}, true, false, missing("width", "compact_window")},
      {"compact only width", "compact_window", Json{{"width", 1}}, true, false, missing("height", "compact_window")},
      {"klasik without name", "klasik_file", Json::object(), true, false, missing("name", "klasik_file")},
      {"tray without text", "set_tray_title", Json{{"label", "x"}}, true, false, missing("text", "set_tray_title")},
      // Wrong types.
      {"label null", "show_window", Json{{"label", nullptr}}, true, false, wrong("label", "show_window", "null", "a string")},
      {"label bool", "show_window", Json{{"label", true}}, true, false,
       wrong("label", "show_window", "boolean `true`", "a string")},
      {"label integer", "hide_window", Json{{"label", -5}}, true, false,
       wrong("label", "hide_window", "integer `-5`", "a string")},
      {"label float", "hide_window", Json{{"label", 1.5}}, true, false,
       wrong("label", "hide_window", "floating point `1.5`", "a string")},
      {"label array", "hide_window", Json{{"label", Json::array()}}, true, false,
       wrong("label", "hide_window", "sequence", "a string")},
      {"label map", "hide_window", Json{{"label", Json::object()}}, true, false,
       wrong("label", "hide_window", "map", "a string")},
      {"width string", "compact_window", Json{{"width", "800"}, {"height", 600}}, true, false,
       wrong("width", "compact_window", "string \"800\"", "f64")},
      {"width quoted escapes", "compact_window", Json{{"width", "a\"b\n"}}, true, false,
       wrong("width", "compact_window", "string \"a\\\"b\\n\"", "f64")},
      {"height null", "compact_window", Json{{"width", 1}, {"height", nullptr}}, true, false,
       wrong("height", "compact_window", "null", "f64")},
      {"name number", "klasik_file", Json{{"name", 1}}, true, false, wrong("name", "klasik_file", "integer `1`", "a string")},
      // A raw byte body: commands without keys run, the others name their first key.
      {"bytes clamp", "clamp_window", RawBody{1, 2}, true, true, null},
      {"bytes restore", "restore_window", RawBody{}, true, true, null},
      {"bytes show", "show_window", RawBody{1}, true, false, bytes("label", "show_window")},
      {"bytes hide", "hide_window", RawBody{1}, true, false, bytes("label", "hide_window")},
      {"bytes klasik", "klasik_file", RawBody{1}, true, false, bytes("name", "klasik_file")},
      {"bytes tray", "set_tray_title", RawBody{1}, true, false, bytes("text", "set_tray_title")},
      {"bytes compact", "compact_window", RawBody{1}, true, false, bytes("width", "compact_window")},
  };
  testing::ShellApp shell;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = dispatch(*shell.app, c.command, c.body);
    EXPECT_EQ(d.taken, c.taken);
    ASSERT_EQ(d.reply.has_value(), c.ok.has_value());
    if (!c.ok) continue;
    EXPECT_EQ(d.reply->ok, *c.ok);
    EXPECT_EQ(d.reply->value, c.value);
  }
}

TEST(Dispatcher, CompactTakesIntegersAsDoubles) {
  testing::ShellApp shell;
  auto d = dispatch(*shell.app, "compact_window", Json{{"width", 800}, {"height", 600}});
  ASSERT_TRUE(d.reply && d.reply->ok);
  EXPECT_EQ(shell.main().log.back(), "set_size(logical 800x600)");
}

TEST(Dispatcher, ArgumentErrorStopsBeforeTheBody) {
  testing::ShellApp shell;
  auto d = dispatch(*shell.app, "compact_window", Json{{"height", 200}});
  ASSERT_TRUE(d.reply);
  EXPECT_FALSE(d.reply->ok);
  EXPECT_TRUE(shell.main().log.empty());
  EXPECT_TRUE(shell.main().decorated);
}

TEST(Dispatcher, KlasikFileAnswersTheTrack) {
  testing::ShellApp shell;
  auto d = dispatch(*shell.app, "klasik_file", Json{{"name", "klasik-1.mp3"}});
  ASSERT_TRUE(d.reply && d.reply->ok);
  ASSERT_TRUE(d.reply->value.is_string());
  EXPECT_EQ(d.reply->value.get_ref<const std::string&>().size(), 681504u);
}

TEST(ValueDescription, NumbersInTheirShortestForm) {
  EXPECT_EQ(korvo::describe_json_value(Json(1.5)), "floating point `1.5`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("1e3")), "floating point `1000.0`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("-0.25")), "floating point `-0.25`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("1e300")), "floating point `1" + std::string(300, '0') + ".0`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("1e-7")), "floating point `0.0000001`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("-1.25e-3")), "floating point `-0.00125`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("123456.789e3")), "floating point `123456789.0`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("0.1")), "floating point `0.1`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("-0.0")), "floating point `-0.0`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("5e-324")),
            "floating point `0." + std::string(323, '0') + "5`");
  EXPECT_EQ(korvo::describe_json_value(Json::parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(korvo::describe_json_value(Json(false)), "boolean `false`");
}

}  // namespace
}  // namespace kestrune
