/*
 * Checks, writes and reads the shared record's JSON text. Reading has two stages:
 * parse_shared_record runs the text through record_sax, which sorts the top-level values into four
 * slots, and then judges their types and ranges; read_shared_record adds the version, user id and
 * token rules. new_shared_record applies the same id and token rules before a record is made. The
 * slot order v, user_id, refresh_token, updated_at is shared by the key names, the array form and
 * the checks, so a change to it must be made in all of them.
 */
#include "shared-signin/src/record.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace velto::signin {

namespace {

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A JSON string body; a valid record holds none of these, but the writer must not trust that.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// One scalar at the top level of the text, as the reader keeps it until the types are judged.
struct scalar {
  enum class kind { none, integer, text, other } what = kind::none;
  bool negative = false;
  std::uint64_t magnitude = 0;
  std::string text;
};

// Collects the top-level members (object) or elements (array); anything nested makes a known member
// "other", which no rule accepts.
class record_sax : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::array<scalar, 4> slots;  // v, user_id, refresh_token, updated_at
  bool is_array = false;
  std::size_t elements = 0;
  bool broken = false;

  // A default scalar has kind none, which fails the type checks later. The slot still counts as
  // seen, so a null updated_at spoils the record while an absent one does not.
  bool null() override { return put({}); }
  bool boolean(bool) override { return put({}); }
  bool number_integer(number_integer_t n) override {
    scalar s;
    s.what = scalar::kind::integer;
    s.negative = n < 0;
    // Negating the lowest 64-bit value directly would overflow. Adding 1 first avoids that: for -5
    // it gives 4 + 1 = 5, and for -2^63 it gives (2^63 - 1) + 1 = 2^63.
    s.magnitude = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    return put(std::move(s));
  }
  bool number_unsigned(number_unsigned_t n) override {
    scalar s;
    s.what = scalar::kind::integer;
    s.magnitude = n;
    return put(std::move(s));
  }
  // Integers too large for 64 bits also arrive here as floats, so they are rejected by type and
  // not rounded.
  bool number_float(number_float_t, const string_t&) override { return put({}); }
  bool string(string_t& text) override {
    scalar s;
    s.what = scalar::kind::text;
    s.text = std::move(text);
    return put(std::move(s));
  }
  bool binary(binary_t&) override { return put({}); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Keys inside a nested value are ignored, so a "v" deeper down neither fills a slot nor counts
    // as a duplicate.
    if (depth_ != 1) return true;
    static constexpr std::array<std::string_view, 4> names = {"v", "user_id", "refresh_token", "updated_at"};
    auto it = std::find(names.begin(), names.end(), name);
    current_ = it == names.end() ? -1 : static_cast<int>(it - names.begin());
    // A repeated known key fails the whole text, so neither value wins silently. Unknown keys get
    // -1 and their values are dropped.
    if (current_ >= 0 && seen_[current_]) return fail();
    if (current_ >= 0) seen_[current_] = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

  bool seen(int slot) const { return seen_[slot]; }

 private:
  bool fail() {
    broken = true;
    return false;
  }
  bool open(bool array) {
    if (depth_ == 0) {
      is_array = array;
      ++depth_;
      return true;
    }
    // A nested value at the top level takes a member's (or an element's) place.
    if (depth_ == 1 && !put({})) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool put(scalar s) {
    if (depth_ == 0) return fail();  // a bare scalar is no record
    if (depth_ > 1) return true;     // inside a nested value: judged as a whole at its start
    int slot = current_;
    if (is_array) {
      // Elements take slots by position: the fourth goes to slot 3, updated_at, and a fifth fails
      // the parse.
      slot = static_cast<int>(elements++);
      if (slot >= 4) return fail();
      seen_[slot] = true;
    }
    if (slot >= 0) slots[slot] = std::move(s);
    return true;
  }

  int depth_ = 0;
  int current_ = -1;
  std::array<bool, 4> seen_{};
};

}  // namespace

std::int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  // Whole milliseconds since the epoch: 1700000000 s and 250,000,000 ns give 1700000000250. A
  // clock set before the epoch reads as 0.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Empty text passes here; is_refresh_token sets the length limits.
bool is_token_text(std::string_view text) {
  static constexpr std::string_view punctuation = "+-./=_~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_alnum(static_cast<unsigned char>(c)) || punctuation.find(c) != std::string_view::npos;
  });
}

bool is_user_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return is_alnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

bool is_refresh_token(std::string_view text) {
  return text.size() >= 16 && text.size() <= 4096 && is_token_text(text);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!is_user_id(user_id) || !is_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  std::string out = "{\"v\":" + std::to_string(record.v) + ",\"user_id\":";
  append_json_string(out, record.user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, record.refresh_token);
  out += ",\"updated_at\":" + std::to_string(record.updated_at) + "}";
  return out;
}

// Accepts an object, or an array of three or four elements. Any v from 0 to 255 passes, and the
// two texts are not checked for content, so callers that need a usable record go through
// read_shared_record.
std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  record_sax sax;
  bool parsed = false;
  try {
    // The last argument demands that nothing but white space follows the value.
    parsed = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!parsed || sax.broken) return std::nullopt;
  if (sax.is_array && sax.elements < 3) return std::nullopt;
  for (int required : {0, 1, 2})
    if (!sax.seen(required)) return std::nullopt;

  const scalar& v = sax.slots[0];
  if (v.what != scalar::kind::integer || v.negative || v.magnitude > 255) return std::nullopt;
  const scalar& user_id = sax.slots[1];
  const scalar& token = sax.slots[2];
  if (user_id.what != scalar::kind::text || token.what != scalar::kind::text) return std::nullopt;
  // updated_at is optional and stays 0 when absent.
  SharedRecord record{static_cast<std::uint8_t>(v.magnitude), user_id.text, token.text, 0};
  if (sax.seen(3)) {
    const scalar& at = sax.slots[3];
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive: 2^63 is allowed only with a minus
    // sign.
    if (at.what != scalar::kind::integer || at.magnitude > max + (at.negative ? 1 : 0)) return std::nullopt;
    // In two's complement ~(m - 1) equals -m: a magnitude of 5 gives ~4 = -5, and 2^63 gives the
    // lowest int64 without a signed overflow. The magnitude is at least 1 here, so the subtraction
    // cannot wrap.
    record.updated_at = at.negative ? static_cast<std::int64_t>(~(at.magnitude - 1))
                                    : static_cast<std::int64_t>(at.magnitude);
  }
  return record;
}

std::optional<SharedRecord> read_shared_record(std::string_view text) {
  auto record = parse_shared_record(text);
  if (!record || record->v != 1 || !is_user_id(record->user_id) || !is_refresh_token(record->refresh_token))
    return std::nullopt;
  return record;
}

}  // namespace velto::signin
