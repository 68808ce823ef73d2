#include "embedded.hpp"

extern "C" {
extern const unsigned char kestrune_default_icon[];
extern const unsigned char kestrune_default_icon_end[];
}

namespace kestrune {

std::span<const std::uint8_t> default_icon_rgba() {
  return {kestrune_default_icon, kestrune_default_icon_end};
}

}  // namespace kestrune
