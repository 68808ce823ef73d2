#include "embedded.hpp"

extern "C" {
extern const unsigned char kestrune_index_html_br[];
extern const unsigned char kestrune_index_html_br_end[];
}

namespace kestrune {

std::span<const std::uint8_t> index_html_compressed() {
  return {kestrune_index_html_br, kestrune_index_html_br_end};
}

korvo::AssetTable kestrune_asset_table() {
  return korvo::AssetTable{
      .assets = {{"/index.html", index_html_compressed()}},
      .globalHashes = {},
      .pageHashes = {},
  };
}

}  // namespace kestrune
