// The notification facility: the page's notifications go to the desktop's
// notification server through the backend, under the application's
// identifier. A desktop grants notifications without asking, so the
// permission commands answer "granted". Channels and action types exist on
// Android only; scheduling, cancelling and listing need a notification
// store the desktop backends do not keep.
#include <map>

#include "builtin_support.hpp"
#include "korvo/app.hpp"
#include "korvo/backend.hpp"
#include "korvo/plugins.hpp"

namespace korvo {

namespace {

using detail::wrong_arg;

// One notification from its options object: {title, body, icon, sound, id}.
Result<backend::Notification> notification_of(const CommandCall& call, const Json& options, std::string_view key) {
  auto wrong = [&](const Json& found, std::string_view expected) { return wrong_arg(call, key, found, expected); };
  if (!options.is_object()) return wrong(options, "a map");
  backend::Notification n;
  auto text = [&](const char* name, std::string& out) -> Status {
    auto it = options.find(name);
    if (it == options.end() || it->is_null()) return {};
    if (!it->is_string()) return wrong(*it, "a string");
    out = it->get<std::string>();
    return {};
  };
  std::string icon, sound;
  if (auto s = text("title", n.title); !s) return s.error();
  if (auto s = text("body", n.body); !s) return s.error();
  if (auto s = text("icon", icon); !s) return s.error();
  if (auto s = text("sound", sound); !s) return s.error();
  if (!icon.empty()) n.icon = icon;
  if (options.contains("sound") && !options["sound"].is_null()) n.sound = sound;
  if (auto it = options.find("id"); it != options.end() && it->is_number_integer()) n.id = it->get<std::int64_t>();
  return n;
}

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  bool handle_command(App& app, std::string_view command, CommandCall& call) override {
    using Handler = void (NotificationPlugin::*)(App&, CommandCall&);
    static const std::map<std::string_view, Handler> table = {
        {"batch", &NotificationPlugin::batch},
        {"cancel", &NotificationPlugin::not_here},
        {"check_permissions", &NotificationPlugin::granted},
        {"create_channel", &NotificationPlugin::not_here},
        {"delete_channel", &NotificationPlugin::not_here},
        {"get_active", &NotificationPlugin::not_here},
        {"get_pending", &NotificationPlugin::none_pending},
        {"is_permission_granted", &NotificationPlugin::permission_granted},
        {"list_channels", &NotificationPlugin::not_here},
        {"notify", &NotificationPlugin::notify},
        {"permission_state", &NotificationPlugin::granted},
        {"register_action_types", &NotificationPlugin::not_here},
        {"register_listener", &NotificationPlugin::not_here},
        {"remove_active", &NotificationPlugin::not_here},
        {"request_permission", &NotificationPlugin::granted},
        {"show", &NotificationPlugin::notify},
    };
    auto it = table.find(command);
    if (it == table.end()) return false;
    (this->*(it->second))(app, call);
    return true;
  }

 private:
  void notify(App& app, CommandCall& call) {
    auto options = command_arg_json(call, "options");
    if (!options) return reject_invoke(call, options.error().message);
    auto n = notification_of(call, *options, "options");
    if (!n) return reject_invoke(call, n.error().message);
    auto shown = app.backend().show_notification(app.context().configuration.identifier, *n);
    if (!shown) return reject_invoke(call, shown.error().message);
    resolve_invoke_null(call);
  }

  // Shows each notification of the list; stops at the first that fails.
  void batch(App& app, CommandCall& call) {
    auto list = command_arg_json(call, "notifications");
    if (!list) return reject_invoke(call, list.error().message);
    if (!list->is_array())
      return reject_invoke(call, wrong_arg(call, "notifications", *list, "a sequence").message);
    std::vector<backend::Notification> all;
    for (const Json& options : *list) {
      auto n = notification_of(call, options, "notifications");
      if (!n) return reject_invoke(call, n.error().message);
      all.push_back(std::move(n).value());
    }
    for (const auto& n : all) {
      auto shown = app.backend().show_notification(app.context().configuration.identifier, n);
      if (!shown) return reject_invoke(call, shown.error().message);
    }
    resolve_invoke_null(call);
  }

  void permission_granted(App&, CommandCall& call) { resolve_invoke_json(call, true); }
  void granted(App&, CommandCall& call) { resolve_invoke_json(call, "granted"); }
  // Notifications are shown at once; none ever waits.
  void none_pending(App&, CommandCall& call) { resolve_invoke_json(call, Json::array()); }
  void not_here(App& app, CommandCall& call) { detail::platform_only(app, call); }
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace korvo
