#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.hpp"
#include "korvo/assets.hpp"

namespace {

constexpr std::string_view kDefaultAppUrl = "https://app.kestrune.example/";
#ifdef KESTRUNE_APP_URL
constexpr std::string_view kAppUrl = KESTRUNE_APP_URL;
#else
constexpr std::string_view kAppUrl = kDefaultAppUrl;
#endif

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page as the build embeds it: the source with the configured address.
std::string expected_page() {
  std::string page = read_file(std::string(KESTRUNE_SOURCE_DIR) + "/web-shell/index.html");
  const auto at = page.find(kDefaultAppUrl);
  if (at != std::string::npos) page.replace(at, kDefaultAppUrl.size(), kAppUrl);
  return page;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A Brotli stream of one uncompressed meta-block holding `payload`, closed by
// an empty last meta-block: a stored page of any size without an encoder.
std::vector<std::uint8_t> uncompressed_stream(const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int width) {
    bits |= value << count;
    count += width;
    for (; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
  };
  const auto to_byte_boundary = [&] {
    if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
    bits = 0;
    count = 0;
  };
  put(0, 1);  // window of 16 bits
  put(0, 1);  // not the last meta-block
  put(0, 2);  // length in four nibbles
  put(static_cast<std::uint32_t>(payload.size() - 1), 16);
  put(1, 1);  // stored uncompressed
  to_byte_boundary();
  out.insert(out.end(), payload.begin(), payload.end());
  put(1, 1);  // last meta-block
  put(1, 1);  // and empty
  to_byte_boundary();
  return out;
}

TEST(AssetTable, IndexPageDecompressesToTheSourcePage) {
  const korvo::AssetTable table = kestrune::kestrune_asset_table();
  korvo::asset_table_setup(table);
  const auto page = korvo::asset_table_get(table, "/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string expected = expected_page();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(as_text(*page), expected);
  if (kAppUrl == kDefaultAppUrl) {
    EXPECT_EQ(page->size(), 607u);
  }
  // Every lookup is a fresh copy.
  EXPECT_EQ(korvo::asset_table_get(table, "/index.html"), page);
}

TEST(AssetTable, OnlyTheExactKeyIsFound) {
  const korvo::AssetTable table = kestrune::kestrune_asset_table();
  for (std::string_view path :
       {"index.html", "/INDEX.HTML", "/", "", "/index.html/", "//index.html", "/index.htm"}) {
    EXPECT_FALSE(korvo::asset_table_get(table, path).has_value()) << '"' << path << '"';
  }
}

TEST(AssetTable, DamagedStoredBytesGiveNone) {
  const auto stored = kestrune::index_html_compressed();
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12, 0x34};
  const std::vector<std::uint8_t> truncated(stored.begin(), stored.end() - 10);
  std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t>* const cases[] = {&garbage, &truncated, &trailing, &empty};
  for (const auto* bytes : cases) {
    const korvo::AssetTable table{.assets = {{"/index.html", korvo::StoredAsset(*bytes)}},
                                  .globalHashes = {},
                                  .pageHashes = {}};
    EXPECT_FALSE(korvo::asset_table_get(table, "/index.html").has_value())
        << bytes->size() << " stored bytes";
  }
}

TEST(AssetTable, PageLargerThanTheWorkingBuffersArrivesWhole) {
  std::vector<std::uint8_t> payload(10000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const std::vector<std::uint8_t> stored = uncompressed_stream(payload);
  const std::vector<std::uint8_t> cut(stored.begin(), stored.end() - 1);
  const korvo::AssetTable table{.assets = {{"/big.bin", stored}, {"/cut.bin", cut}},
                                .globalHashes = {},
                                .pageHashes = {}};
  EXPECT_EQ(korvo::asset_table_get(table, "/big.bin"), payload);
  EXPECT_FALSE(korvo::asset_table_get(table, "/cut.bin").has_value());
}

TEST(AssetTable, EntriesAreTheCompressedBytesAndThereAreNoHashes) {
  const korvo::AssetTable table = kestrune::kestrune_asset_table();
  const auto entries = korvo::asset_table_entries(table);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  const auto stored = kestrune::index_html_compressed();
  EXPECT_EQ(entries[0].second.data(), stored.data());
  EXPECT_EQ(entries[0].second.size(), stored.size());
  EXPECT_LT(stored.size(), expected_page().size());
  for (std::string_view path : {"/index.html", "/", "/other.html"}) {
    EXPECT_TRUE(korvo::asset_table_csp_hashes(table, path).empty()) << path;
  }
}

TEST(AssetTable, HashesAreGlobalThenThePagesOwn) {
  const korvo::AssetTable table{
      .assets = {},
      .globalHashes = {"'sha256-g'"},
      .pageHashes = {{"/a.html", {"'sha256-a1'", "'sha256-a2'"}}, {"/b.html", {"'sha256-b'"}}},
  };
  using Hashes = std::vector<std::string_view>;
  EXPECT_EQ(korvo::asset_table_csp_hashes(table, "/a.html"),
            (Hashes{"'sha256-g'", "'sha256-a1'", "'sha256-a2'"}));
  EXPECT_EQ(korvo::asset_table_csp_hashes(table, "/c.html"), (Hashes{"'sha256-g'"}));
}

TEST(PlaceholderPage, IsTenCrlfLinesInTurkish) {
  const std::string page = expected_page();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
    ASSERT_GT(end, start);
    EXPECT_EQ(page[end - 1], '\r') << "line " << lines.size() + 1;
    lines.push_back(page.substr(start, end - 1 - start));
  }
  EXPECT_EQ(start, page.size()) << "the last line ends with CRLF";
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_NE(page.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(lines[0].substr(0, 4), "<!--");
  for (const std::string& indented : {lines[1], lines[2]}) {
    EXPECT_EQ(indented.find_first_not_of(' '), 5u) << indented;
  }
  EXPECT_NE(lines[1].find("(" + std::string(kAppUrl) + ")"), std::string::npos);
  EXPECT_EQ(lines[3], "<!doctype html>");
  EXPECT_EQ(lines[4], "<html lang=\"tr\">");
  EXPECT_EQ(lines[7], "</head>");
  EXPECT_EQ(lines[8],
            "<body><p>Kestrune y\u00fckleniyor\u2026<br><small>\u0130nternet ba\u011flant\u0131s\u0131 "
            "gerekli.</small></p></body>");
  EXPECT_EQ(lines[9], "</html>");
}

TEST(DefaultIcon, Is32By32OpaqueRgba) {
  const auto rgba = kestrune::default_icon_rgba();
  ASSERT_EQ(rgba.size(), 4u * kestrune::kDefaultIconSize * kestrune::kDefaultIconSize);
  EXPECT_EQ(rgba.size(), 4096u);
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 255) << "pixel " << i / 4;
  }
}

}  // namespace
