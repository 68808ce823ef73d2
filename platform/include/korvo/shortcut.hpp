// Keyboard shortcuts given as text ("ctrl+alt+p").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/result.hpp"

namespace korvo {

enum Modifier : std::uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// A parsed shortcut: modifiers and one key. The key is kept as its canonical
// name: a lower-case letter or digit ("p", "7"), or a named key ("f5",
// "space", "enter", "escape", "tab", "backspace", "delete", "insert", "home",
// "end", "pageup", "pagedown", "up", "down", "left", "right", or a single
// punctuation character).
struct KeyCombo {
  std::uint32_t modifiers = 0;
  std::string key;
  std::uint32_t id = 0;  // stable id derived from modifiers and key
  bool operator==(const KeyCombo&) const = default;
  std::string text() const;  // "ctrl+alt+p"
};

Result<KeyCombo> parse_shortcut(std::string_view text);

enum class KeyPhase { Pressed = 0, Released = 1 };

struct ShortcutTrigger {
  std::uint32_t id = 0;
  KeyPhase state = KeyPhase::Pressed;
};

}  // namespace korvo
