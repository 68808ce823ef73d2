// The road of a page call as a backend hands it over: who calls is decided
// before the body is read, the body is bounded in size and depth, and events
// reach only the listeners a page was allowed to register.
#include <gtest/gtest.h>

#include <string>

#include "app_context.hpp"
#include "embedded.hpp"
#include "korvo/app.hpp"
#include "korvo/page_call.hpp"
#include "korvo/panic.hpp"
#include "korvo/plugins.hpp"
#include "korvo/url.hpp"
#include "shell.hpp"
#include "shell_fixture.hpp"
#include "sim.hpp"

namespace {

using korvo::Json;
using korvo::PageBodyKind;
using korvo::PageCallRequest;

const std::string kAppOrigin = korvo::unwrap(korvo::parse_url(KESTRUNE_APP_URL)).origin();

struct PageRoad : kestrune::testing::PageApp {
  korvo::CommandReply send(std::string name, std::string origin, std::string body,
                           PageBodyKind kind = PageBodyKind::JsonText, std::uint64_t stated = 0,
                           std::uint64_t document = 1) {
    PageCallRequest request;
    request.name = std::move(name);
    request.origin = std::move(origin);
    request.document = document;
    request.kind = kind;
    request.body.assign(body.begin(), body.end());
    request.body_size = stated ? stated : request.body.size();
    auto reply = sim->page_request("main", std::move(request));
    return reply ? *reply : korvo::CommandReply{false, "no answer"};
  }
};

std::string nested(std::size_t depth) {
  return R"({"event": "kr-toggle-focus", "payload": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

struct Case {
  const char* what;
  const char* name;
  std::string origin;
  std::string body;
  PageBodyKind kind;
  std::uint64_t stated;
  bool ok;
  Json value;
};

TEST(PageRoad, DecidesWhoCallsBeforeTheBody) {
  const std::string big = std::to_string(korvo::kPageBodyCap);
  const std::vector<Case> cases = {
      {"refused caller, body not JSON", "klasik_file", "https://elsewhere.example", "{nope", PageBodyKind::JsonText, 0,
       false, "Command klasik_file not allowed by ACL"},
      {"refused caller, body too deep", "plugin:event|emit", "https://elsewhere.example", nested(70000),
       PageBodyKind::JsonText, 0, false, "Command plugin:event|emit not allowed by ACL"},
      {"refused caller, body too large", "klasik_file", "https://elsewhere.example", "", PageBodyKind::JsonText,
       korvo::kPageBodyCap + 1, false, "Command klasik_file not allowed by ACL"},
      {"opaque origin", "clamp_window", "null", "{}", PageBodyKind::JsonText, 0, false,
       "Command clamp_window not allowed by ACL"},
      {"no origin", "clamp_window", "", "{}", PageBodyKind::JsonText, 0, false,
       "Command clamp_window not allowed by ACL"},
      {"an address, not an origin", "clamp_window", kAppOrigin + "/x", "{}", PageBodyKind::JsonText, 0, false,
       "Command clamp_window not allowed by ACL"},
      {"no name", "", kAppOrigin, "{}", PageBodyKind::JsonText, 0, false, "Command  not allowed by ACL"},
      {"admitted, body too large", "klasik_file", kAppOrigin, "", PageBodyKind::JsonText, korvo::kPageBodyCap + 1,
       false, "the arguments of klasik_file are larger than " + big + " bytes"},
      {"admitted bytes, too large", "clamp_window", "kestrune://localhost", "", PageBodyKind::Bytes,
       korvo::kPageBodyCap + 1, false, "the arguments of clamp_window are larger than " + big + " bytes"},
      {"admitted, not JSON", "klasik_file", kAppOrigin, "{nope", PageBodyKind::JsonText, 0, false,
       "the arguments of klasik_file are not JSON"},
      {"admitted, too deep", "plugin:event|emit", kAppOrigin, nested(70000), PageBodyKind::JsonText, 0, false,
       "the arguments of plugin:event|emit are nested deeper than 128 levels"},
      {"admitted, deep within the bound", "plugin:event|emit", kAppOrigin, nested(127), PageBodyKind::JsonText, 0,
       true, nullptr},
      {"admitted, empty body is {}", "clamp_window", kAppOrigin, "", PageBodyKind::JsonText, 0, true, nullptr},
      {"local page, bytes", "show_window", "kestrune://localhost", "\x01\x02", PageBodyKind::Bytes, 0, false,
       "invalid args `label` for command `show_window`: command show_window expected a value for key label but the "
       "IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    PageRoad road;
    auto reply = road.send(c.name, c.origin, c.body, c.kind, c.stated);
    EXPECT_EQ(reply.ok, c.ok) << c.what;
    EXPECT_EQ(reply.value, c.value) << c.what;
  }
}

TEST(PageRoad, JsonDepthCountsBracketsOutsideStrings) {
  struct Depth {
    std::string text;
    std::size_t limit;
    bool within;
  };
  const std::vector<Depth> cases = {
      {"[[[]]]", 3, true},
      {"[[[]]]", 2, false},
      {R"({"a": {"b": [1]}})", 3, true},
      {R"({"a": {"b": [1]}})", 2, false},
      {R"(["[[[[", "\"[[[["])", 1, true},
      {R"(["\\", [[]]])", 3, true},
      {R"(["\\", [[]]])", 2, false},
      {"]]]][[", 2, true},
      {"", 0, true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(korvo::json_depth_within(bytes, c.limit), c.within) << c.text << " / " << c.limit;
  }
}

TEST(PageRoad, EventsReachOnlyListenersTheShellAdmitted) {
  PageRoad road;
  auto& deliveries = road.sim->window("main").deliveries;
  auto emit = [&] { korvo::discard(korvo::emit_event(road.app->ref(), "kr-toggle-focus", nullptr)); };

  // A page of another origin cannot register, so it never hears the event.
  EXPECT_EQ(road.send("plugin:event|listen", "https://elsewhere.example",
                      R"({"event": "kr-toggle-focus", "handler": 1})").value,
            "Command plugin:event|listen not allowed by ACL");
  emit();
  EXPECT_TRUE(deliveries.empty());

  // The web application's document 5 registers listener 2, for that event only.
  EXPECT_TRUE(road.send("plugin:event|listen", kAppOrigin, R"({"event": "kr-toggle-focus", "handler": 2})",
                        PageBodyKind::JsonText, 0, 5).ok);
  korvo::discard(korvo::emit_event(road.app->ref(), "other-event", nullptr));
  emit();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].listeners, (std::vector<korvo::EventListenerKey>{{5, 2}}));

  // Unlistening from another document leaves it; from its own removes it.
  EXPECT_TRUE(road.send("plugin:event|unlisten", kAppOrigin, R"({"event": "kr-toggle-focus", "eventId": 2})",
                        PageBodyKind::JsonText, 0, 6).ok);
  emit();
  EXPECT_EQ(deliveries.size(), 2u);
  EXPECT_TRUE(road.send("plugin:event|unlisten", kAppOrigin, R"({"event": "kr-toggle-focus", "eventId": 2})",
                        PageBodyKind::JsonText, 0, 5).ok);
  emit();
  EXPECT_EQ(deliveries.size(), 2u);

  // When the page is replaced, its listeners go with it.
  EXPECT_TRUE(road.send("plugin:event|listen", kAppOrigin, R"({"event": "kr-toggle-focus", "handler": 3})").ok);
  road.sim->replace_documents("main");
  emit();
  EXPECT_EQ(deliveries.size(), 2u);

  // A listener number must be one the page API could have made.
  EXPECT_EQ(road.send("plugin:event|listen", kAppOrigin, R"({"event": "kr-toggle-focus", "handler": 1.5})").value,
            "invalid args `handler` for command `plugin:event|listen`: invalid type: floating point `1.5`, "
            "expected u64");
}

}  // namespace
