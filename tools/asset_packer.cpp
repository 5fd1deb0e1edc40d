// Build-time packer: velto_asset_packer <out.cpp> /path=file ...
// Compresses each file as one Brotli stream and writes the C++ table behind embedded_asset_table().
// Files with identical bytes are stored once, so aliases share one stream.
#include <brotli/encode.h>
#include <fmt/format.h>
#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

struct brotli_encoder_deleter {
  void operator()(BrotliEncoderState* s) const { BrotliEncoderDestroyInstance(s); }
};

struct input {
  std::string path;  // the served path
  std::string file;
};

[[noreturn]] void fail(std::string_view message) {
  fmt::print(stderr, "velto_asset_packer: {}\n", message);
  std::exit(1);
}

std::optional<bytes> read_file(const std::string& name) {
  unique_file f{std::fopen(name.c_str(), "rb")};
  if (!f) return std::nullopt;
  bytes out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.insert(out.end(), buf, buf + n);
  if (std::ferror(f.get())) return std::nullopt;
  return out;
}

// The streaming encoder rather than BrotliEncoderCompress: the one-shot call answers incompressible or
// empty input with a stream that declares a smaller window, and every stream must declare 22 bits.
bytes compress(const bytes& in) {
  std::unique_ptr<BrotliEncoderState, brotli_encoder_deleter> s{
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!s || !BrotliEncoderSetParameter(s.get(), BROTLI_PARAM_QUALITY, 11) ||
      !BrotliEncoderSetParameter(s.get(), BROTLI_PARAM_LGWIN, 22))
    fail("cannot set up the Brotli encoder");
  bytes out;
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::uint8_t buf[65536];
  while (!BrotliEncoderIsFinished(s.get())) {
    std::size_t avail_out = sizeof buf;
    std::uint8_t* next_out = buf;
    if (!BrotliEncoderCompressStream(s.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                     &next_out, nullptr))
      fail("the Brotli encoder failed");
    out.insert(out.end(), buf, next_out);
  }
  return out;
}

// "'sha256-<base64>'" of the data; GLib is already a dependency of the shell.
std::string sha256_source(const bytes& data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, data.data(), static_cast<gssize>(data.size()));
  std::uint8_t digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = fmt::format("'sha256-{}'", b64);
  g_free(b64);
  return out;
}

// Octal escapes: unlike \x they never swallow a following digit.
std::string cpp_string_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f)
      out += fmt::format("\\{:03o}", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

std::vector<input> parse_args(int argc, char** argv) {
  if (argc < 3) fail("usage: velto_asset_packer <out.cpp> /path=file ...");
  std::vector<input> inputs;
  std::set<std::string> seen;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == arg.size() || arg[0] != '/')
      fail(fmt::format("bad argument \"{}\": expected /path=file", arg));
    std::string path{arg.substr(0, eq)};
    if (!seen.insert(path).second) fail(fmt::format("path {} given twice", path));
    inputs.push_back({std::move(path), std::string{arg.substr(eq + 1)}});
  }
  return inputs;
}

void append_array(std::string& out, std::size_t index, const bytes& stream) {
  out += fmt::format("alignas(16) constexpr std::uint8_t stream_{}[{}] = {{", index, stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (i % 20 == 0) out += "\n   ";
    out += fmt::format(" {},", stream[i]);
  }
  out += "\n};\n\n";
}

void write_output(const std::string& name, const std::string& text) {
  // Written aside and renamed, so a failed run never leaves a half table that looks up to date.
  std::string tmp = name + ".tmp";
  unique_file f{std::fopen(tmp.c_str(), "wb")};
  if (!f) fail(fmt::format("cannot write {}: {}", tmp, std::strerror(errno)));
  bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), name.c_str()) != 0)
    fail(fmt::format("cannot write {}: {}", name, std::strerror(errno)));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<input> inputs = parse_args(argc, argv);

  std::map<bytes, std::size_t> stream_of_content;  // file bytes -> index of its stored stream
  std::vector<bytes> streams;
  std::vector<std::pair<std::size_t, std::size_t>> entries;  // (stream index, decoded size)
  bytes index_html;
  for (const input& in : inputs) {
    std::optional<bytes> content = read_file(in.file);
    if (!content) fail(fmt::format("cannot read {} for {}: {}", in.file, in.path, std::strerror(errno)));
    auto [it, fresh] = stream_of_content.try_emplace(*content, streams.size());
    if (fresh) streams.push_back(compress(*content));
    entries.emplace_back(it->second, content->size());
    if (in.path == "/index.html") index_html = *content;
  }

  std::string out =
      "// Generated by velto_asset_packer from web/: do not edit.\n"
      "#include <cstdint>\n\n#include \"config/asset_table.hpp\"\n\n"
      "namespace velto {\nnamespace {\n\n";
  for (std::size_t i = 0; i < streams.size(); ++i) append_array(out, i, streams[i]);
  out += "constexpr asset_entry entries[] = {\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto [stream, decoded] = entries[i];
    out += fmt::format("    {{{}, {{stream_{}, sizeof stream_{}}}, {}}},\n",
                       cpp_string_literal(inputs[i].path), stream, stream, decoded);
  }
  out += "};\n\nconstexpr asset_table table{entries};\n\n}  // namespace\n\n";
  out += "const asset_table& embedded_asset_table() { return table; }\n\n";
  // The hash stays unused while no content-security policy is configured; the main page's bytes make
  // it a stable value of the right shape.
  out += fmt::format("asset_record embedded_asset_record() {{ return {{table, {}, {{}}}}; }}\n\n",
                     cpp_string_literal(sha256_source(index_html)));
  out += "}  // namespace velto\n";
  write_output(argv[1], out);
}
