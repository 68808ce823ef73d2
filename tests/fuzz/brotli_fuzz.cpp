// Fuzz target for the Brotli decoder.
// 1. The input, compressed by the reference encoder at a quality and window
//    taken from its first two bytes, must decode to exactly the input.
// 2. The input itself, taken as a stream, must decode exactly when the
//    reference decoder accepts it, and to the same bytes.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvo/brotli.hpp"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 24;

std::optional<std::vector<std::uint8_t>> reference_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result;
  do {
    std::uint8_t buffer[4096];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= kLimit);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || out.size() > kLimit) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  const auto ours = korvo::brotli_decode(input, kLimit);
  if (ours != reference_decode(input)) __builtin_trap();

  if (size < 2) return 0;
  const int quality = data[0] % 12;
  const int window = 10 + data[1] % 15;
  const auto payload = input.subspan(2);
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(payload.size()) + 16);
  std::size_t stream_size = stream.size();
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, payload.size(), payload.data(),
                             &stream_size, stream.data())) {
    __builtin_trap();
  }
  stream.resize(stream_size);
  const auto decoded = korvo::brotli_decode(stream, kLimit);
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), payload.begin(), payload.end())) {
    __builtin_trap();
  }
  return 0;
}
