// The account names of /etc/passwd.
#include "src/common/lossy_utf8.hpp"
#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

// Turns passwd text into a map from user id to account name; read_accounts feeds it the file under
// the root. A line counts only with four or more fields and numbers in the third and fourth; other
// lines are skipped and parsing goes on. One invalid UTF-8 sequence empties the whole result.
account_map parse_accounts(std::string_view passwd) {
  account_map accounts;
  if (!velto::is_utf8(passwd)) return accounts;
  // Decimal, with at most one leading "+"; a sign alone, "-", blanks and overflow are no number.
  auto id = [](std::string_view text) -> std::optional<uid_t> { return parse_u32(text); };
  for (std::string_view rest = passwd; !rest.empty();) {
    std::string_view line = next_line(rest);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view piece[4];
    std::size_t count = 0;
    // "root:x:0:0:root:/root" gives "root", "x", "0" and "0"; the rest stays unsplit.
    for (; count < 4; ++count) {
      std::size_t colon = line.find(':');
      piece[count] = line.substr(0, colon);
      if (colon == std::string_view::npos) {
        ++count;
        break;
      }
      line.remove_prefix(colon + 1);
    }
    if (count < 4) continue;
    auto uid = id(piece[2]);
    if (!uid || !id(piece[3])) continue;
    accounts.try_emplace(*uid, piece[0]);
  }
  return accounts;
}

account_map proc_reader::read_accounts() {
  auto text = read_file(root_fd_.get(), "etc/passwd");
  return text ? parse_accounts(*text) : account_map{};
}

}  // namespace velto::system_monitor
