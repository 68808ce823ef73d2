#include "korvo/app.hpp"
#include "korvo/plugins.hpp"

namespace korvo {

namespace {

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  bool handle_command(App& app, std::string_view command, CommandCall& call) override {
    if (command == "notify") {
      backend::Notification n;
      const Json* options = nullptr;
      if (auto* args = std::get_if<Json>(&call.body); args && args->is_object() && args->contains("options"))
        options = &(*args)["options"];
      if (!options || !options->is_object()) {
        reject_invoke(call, "invalid args `options` for command `notify`: command notify missing required key options");
        return true;
      }
      n.title = options->value("title", "");
      n.body = options->value("body", "");
      if (auto s = app.backend().show_notification(app.context().configuration.identifier, n); !s)
        reject_invoke(call, s.error().message);
      else
        resolve_invoke_null(call);
      return true;
    }
    if (command == "is_permission_granted") {
      resolve_invoke_json(call, true);
      return true;
    }
    if (command == "request_permission" || command == "permission_state" || command == "check_permissions") {
      resolve_invoke_json(call, "granted");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace korvo
