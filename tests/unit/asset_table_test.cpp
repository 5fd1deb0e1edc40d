#include "config/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/asset_serving.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Served path -> source file under web/, as config/CMakeLists.txt packs them; the page script is the
// join of its parts (read_source makes it from them).
const std::map<std::string, std::string> sources = {
    {"/vazirmatn.woff2", "fonts/Vazirmatn[wght].woff2"},
    {"/velto-logo-180.png", "velto-logo-180.png"},
    {"/style.css", "style.css"},
    {"/icon.svg", "icon.svg"},
    {"/icon.png", "icon.png"},
    {"/app.js", "src/parts.txt"},
    {"/index.html", "index.html"},
    {"/splash.html", "splash.html"},
    {"/favicon.ico", "favicon.ico"},
    {"/vazirmatn-var.woff2", "fonts/Vazirmatn[wght].woff2"},
    {"/velto-logo.svg", "icon.svg"},
};

bytes read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  EXPECT_TRUE(f) << "cannot open " << name;
  return bytes(std::istreambuf_iterator<char>(f), {});
}

// The parts of web/src/ one after another, in the order its parts.txt lists them.
bytes joined_page_script() {
  const std::string dir = VELTO_SOURCE_DIR "/web/src/";
  std::ifstream order(dir + "parts.txt");
  EXPECT_TRUE(order) << "cannot open parts.txt";
  bytes joined;
  for (std::string part; std::getline(order, part);) {
    if (part.empty()) continue;
    bytes text = read_file(dir + part);
    joined.insert(joined.end(), text.begin(), text.end());
  }
  return joined;
}

const bytes& read_source(const std::string& path) {
  static std::map<std::string, bytes> cache;
  auto [it, fresh] = cache.try_emplace(path);
  if (fresh)
    it->second =
        path == "/app.js" ? joined_page_script() : read_file(VELTO_SOURCE_DIR "/web/" + sources.at(path));
  return it->second;
}

bytes to_bytes(std::string_view s) {
  return bytes(s.begin(), s.end());
}

TEST(asset_table, holds_exactly_the_served_paths) {
  std::vector<std::string> paths;
  for (const auto& e : velto::embedded_asset_table().entries) paths.emplace_back(e.path);
  std::ranges::sort(paths);
  std::vector<std::string> expected;
  for (const auto& [path, file] : sources) expected.push_back(path);
  EXPECT_EQ(paths, expected);  // also catches a path stored twice
}

TEST(asset_table, every_stream_decodes_completely_to_its_source_file) {
  const auto& table = velto::embedded_asset_table();
  for (const auto& e : table.entries) {
    SCOPED_TRACE(e.path);
    auto decoded = velto::asset_lookup(table, e.path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), e.decoded_size);
    EXPECT_TRUE(*decoded == read_source(std::string{e.path}));
  }
}

TEST(asset_table, streams_are_shared_exactly_when_contents_are_equal) {
  const auto& table = velto::embedded_asset_table();
  auto stream_of = [&](std::string_view path) { return table.find(path)->stream.data(); };
  EXPECT_EQ(stream_of("/vazirmatn-var.woff2"), stream_of("/vazirmatn.woff2"));
  EXPECT_EQ(stream_of("/velto-logo.svg"), stream_of("/icon.svg"));
  EXPECT_EQ(velto::asset_lookup(table, "/vazirmatn-var.woff2"),
            velto::asset_lookup(table, "/vazirmatn.woff2"));
  EXPECT_EQ(velto::asset_lookup(table, "/velto-logo.svg"), velto::asset_lookup(table, "/icon.svg"));

  // Files that differ must not share a stream; equal ones (placeholders, say) are merged.
  for (const auto& a : table.entries)
    for (const auto& b : table.entries) {
      SCOPED_TRACE(std::string{a.path} + " vs " + std::string{b.path});
      bool same_file = read_source(std::string{a.path}) == read_source(std::string{b.path});
      EXPECT_EQ(a.stream.data() == b.stream.data(), same_file);
    }
}

TEST(asset_table, every_stream_declares_a_22_bit_window) {
  // The window code sits in the low bits of the first byte: libbrotlienc at lgwin 22 writes
  // 1 (not 16 bits) then 101 (22 - 17), read LSB first: 0x0B.
  for (const auto& e : velto::embedded_asset_table().entries) {
    SCOPED_TRACE(e.path);
    ASSERT_FALSE(e.stream.empty());
    EXPECT_EQ(e.stream[0] & 0x0F, 0x0B);
  }
}

TEST(asset_table, lookup_is_exact_and_case_sensitive) {
  const auto& table = velto::embedded_asset_table();
  for (const auto& e : table.entries) {
    std::string upper{e.path}, first_upper{e.path};
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    first_upper[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(first_upper[1])));
    for (const std::string& variant : {upper, first_upper}) {
      SCOPED_TRACE(variant);
      EXPECT_EQ(table.find(variant), nullptr);
      EXPECT_FALSE(velto::asset_lookup(table, variant));
    }
  }
  for (std::string_view near : {"", "/", "index.html", "/index.html/", "/index.htm", "/index.html "})
    EXPECT_FALSE(velto::asset_lookup(table, near)) << near;
}

TEST(asset_table, damaged_stream_yields_nothing) {
  // "velto velto velto velto\n" compressed at quality 11, lgwin 22.
  const bytes good = {0x1b, 0x17, 0x00, 0xf8, 0x8d, 0x94, 0x6e, 0xde, 0xb4, 0x2e, 0x7b, 0xa3,
                      0xb3, 0x93, 0x0a, 0x20, 0x6c, 0xa5, 0x88, 0x3c, 0x71, 0x40, 0xcf, 0x19};
  const std::size_t size = 24;
  bytes truncated(good.begin(), good.end() - 1), trailing = good, bad_window = good;
  trailing.push_back(0);
  bad_window[0] = 0x11;  // the large-window marker, not allowed in a standard stream
  struct damage {
    const char* name;
    const bytes& stream;
    std::size_t decoded_size;
    bool decodes;
  } cases[] = {
      {"intact", good, size, true},
      {"truncated", truncated, size, false},
      {"bytes left over", trailing, size, false},
      {"decodes shorter than recorded", good, size + 1, false},
      {"decodes longer than recorded", good, size - 1, false},
      {"bad window", bad_window, size, false},
      {"no bytes at all", bytes{}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const velto::asset_entry entry{"/a.txt", c.stream, c.decoded_size};
    const velto::asset_table table{std::span{&entry, 1}};
    auto decoded = velto::asset_lookup(table, "/a.txt");
    EXPECT_EQ(decoded.has_value(), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(*decoded, to_bytes("velto velto velto velto\n"));
    }
  }
}

TEST(asset_table, record_carries_the_table_and_a_hash_source) {
  auto record = velto::embedded_asset_record();
  EXPECT_EQ(record.table.entries.data(), velto::embedded_asset_table().entries.data());
  EXPECT_TRUE(record.page_csp_hashes.empty());
  const std::string& h = record.global_csp_hash;
  ASSERT_EQ(h.size(), 53u) << h;
  EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;  // 32 bytes: one pad character
  EXPECT_TRUE(std::all_of(h.begin() + 8, h.end() - 2, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/';
  })) << h;
}

fw::asset_lookup_fn fake_lookup(std::map<std::string, std::string> files) {
  return [files = std::move(files)](std::string_view path) -> std::optional<bytes> {
    auto it = files.find(std::string{path});
    if (it == files.end()) return std::nullopt;
    return to_bytes(it->second);
  };
}

TEST(asset_serving, falls_back_from_missing_paths) {
  auto lookup = fake_lookup({{"/index.html", "main"},
                             {"/x.html", "x"},
                             {"/dir/index.html", "dir"},
                             {"/app.js", "js"},
                             {"/café.txt", "utf8"},
                             {"/a b", "space"}});
  struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app.js", "/app.js"},
      {"/x", "/x.html"},
      {"/x.html", "/x.html"},
      {"/dir", "/dir/index.html"},
      {"/dir/", "/dir/index.html"},
      {"/unknown", "/index.html"},
      {"/nested/page/", "/index.html"},
      {"/X", "/index.html"},
      {"/App.js", "/index.html"},
      {"/%78", "/x.html"},
      {"/caf%C3%A9.txt", "/café.txt"},
      {"/a%20b", "/a b"},
      {"/bad%zz", "/index.html"},
      {"/app.js%", "/index.html"},
      {"/app.js%6", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = fw::serve_asset(lookup, c.request);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->bytes, *lookup(c.served));
    EXPECT_EQ(served->content_type, fw::content_type_for(c.served, served->bytes));
  }
  EXPECT_EQ(fw::serve_asset(lookup, "/dir")->content_type, "text/html; charset=utf-8");
}

TEST(asset_serving, nothing_without_an_index_page) {
  auto lookup = fake_lookup({{"/app.js", "js"}});
  EXPECT_FALSE(fw::serve_asset(lookup, "/"));
  EXPECT_FALSE(fw::serve_asset(lookup, "/missing"));
  EXPECT_TRUE(fw::serve_asset(lookup, "/app.js"));
}

TEST(asset_serving, root_of_the_real_table_is_the_main_page) {
  auto lookup = [](std::string_view p) { return velto::asset_lookup(velto::embedded_asset_table(), p); };
  auto served = fw::serve_asset(lookup, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->path, "/index.html");
  EXPECT_TRUE(served->bytes == read_source("/index.html"));
  EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
}

TEST(asset_serving, content_type_by_extension_or_signature) {
  using namespace std::string_view_literals;
  const auto png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, ico = "\0\0\1\0\3\0"sv, woff2 = "wOF2\0\1\0\0"sv;
  struct {
    std::string_view path, content, type;
  } cases[] = {
      {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"/app.js", "", "text/javascript; charset=utf-8"},
      {"/style.css", "", "text/css; charset=utf-8"},
      {"/icon.svg", "<svg/>", "image/svg+xml; charset=utf-8"},
      {"/data.json", "{}", "application/json; charset=utf-8"},
      {"/OFL.txt", "x", "text/plain; charset=utf-8"},
      {"/icon.png", png, "image/png"},
      {"/favicon.ico", ico, "image/x-icon"},
      {"/vazirmatn.woff2", woff2, "font/woff2"},
      {"/no-extension", png, "image/png"},                     // the signature decides, not the name
      {"/icon.png", "\x89PNG"sv, "application/octet-stream"},  // too short for the signature
      {"/icon.png", "", "application/octet-stream"},
      {"/cursor.cur", "\0\0\2\0"sv, "application/octet-stream"},
      {"/font.woff", "wOFF"sv, "application/octet-stream"},
      {"/dir.html/file", "x", "application/octet-stream"},  // a dot in a folder is no extension
      {"/archive.html.gz", "x", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fw::content_type_for(c.path, to_bytes(c.content)), c.type);
  }
}

}  // namespace
