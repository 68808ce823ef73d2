#include "korvo/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace korvo {

namespace {

// Input and output move through the decoder in slices of this size.
constexpr std::size_t kWorkingBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> page;
  page.reserve(stored.size());
  std::array<std::uint8_t, kWorkingBufferSize> out_buffer;

  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    if (available_in == 0 && consumed < stored.size()) {
      next_in = stored.data() + consumed;
      available_in = std::min(kWorkingBufferSize, stored.size() - consumed);
      consumed += available_in;
    }
    std::size_t available_out = out_buffer.size();
    std::uint8_t* next_out = out_buffer.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    page.insert(page.end(), out_buffer.data(), next_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream must be the whole stored entry: bytes after its end mean
        // the entry is not what the build stored.
        if (available_in != 0 || consumed != stored.size()) return std::nullopt;
        return page;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated stream
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

void asset_table_setup(const AssetTable&) {}

std::optional<std::vector<std::uint8_t>> asset_table_get(const AssetTable& table,
                                                         std::string_view path) {
  for (const auto& [key, stored] : table.assets) {
    if (key == path) return brotli_decompress(stored);
  }
  return std::nullopt;
}

std::span<const std::pair<std::string_view, StoredAsset>> asset_table_entries(
    const AssetTable& table) {
  return table.assets;
}

std::vector<std::string_view> asset_table_csp_hashes(const AssetTable& table,
                                                     std::string_view path) {
  std::vector<std::string_view> hashes(table.globalHashes.begin(), table.globalHashes.end());
  for (const auto& [page, listed] : table.pageHashes) {
    if (page == path) hashes.insert(hashes.end(), listed.begin(), listed.end());
  }
  return hashes;
}

}  // namespace korvo
