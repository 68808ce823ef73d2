#include "korvo/tray.hpp"
#include "shell.hpp"

namespace kestrune {

using namespace korvo;

void set_tray_title(AppRef app, std::string text) {
  auto tray = find_tray(app, kTrayId);
  if (!tray) return;
  discard(tray_set_title(*tray, text));
  discard(tray_set_tooltip(*tray, std::move(text)));
}

}  // namespace kestrune
