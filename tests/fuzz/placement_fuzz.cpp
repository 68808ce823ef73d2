// Fuzz target for the placement-file loader: any bytes must be either refused
// or loaded into a table that writes out and loads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = korvo::parse_placement_file(text);
  if (!table) return 0;
  auto written = korvo::serialize_placement_file(*table);
  auto again = korvo::parse_placement_file(written);
  if (!again || *again != *table) __builtin_trap();
  if (korvo::serialize_placement_file(*again) != written) __builtin_trap();
  return 0;
}
