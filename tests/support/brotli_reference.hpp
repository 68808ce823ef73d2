// The reference Brotli decoder (libbrotlidec), which the tests hold our own
// decoder against.
#pragma once

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

// The decoded bytes; none unless the whole input is exactly one stream of at
// most `limit` bytes decoded.
inline std::optional<std::vector<std::uint8_t>> reference_decode(
    std::span<const std::uint8_t> stream, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result;
  do {
    std::uint8_t buffer[4096];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= limit);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || out.size() > limit) return std::nullopt;
  return out;
}
