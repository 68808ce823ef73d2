// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications), under the application's identifier: it is
// both the application name the server shows and the desktop-entry hint that
// lets the desktop find the application's icon and settings.
#include "gtk_internal.hpp"

namespace korvo::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
// The server answers at once; a hung one must not hold the page's call long.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

Status show_notification(const std::string& identifier, const backend::Notification& notification) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return Error{"cannot show the notification: " + message};
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
  if (notification.sound) {
    if (notification.sound->empty() || *notification.sound == "default")
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    else
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.sound->c_str()));
  }
  const std::string icon = notification.icon.value_or("");
  const gchar* const no_actions[] = {nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, kBusName, "Notify",
      g_variant_new("(susss^asa{sv}i)", identifier.c_str(), 0u, icon.c_str(), notification.title.c_str(),
                    notification.body.c_str(), no_actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string message = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return Error{"cannot show the notification: " + message};
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace korvo::gtk
