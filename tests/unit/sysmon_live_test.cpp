// The reader on this machine's own /proc and /sys: invariants only, since CI machines differ
// (no GPU, no sensors, any set of interfaces, running as root).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "src/system_monitor/commands.hpp"

namespace {

namespace sm = velto::system_monitor;
using nlohmann::json;

std::uint64_t lo_total(const json& snapshot, const char* member) {
  for (const json& n : snapshot.at("networks"))
    if (n.at("name") == "lo") return n.at(member).get<std::uint64_t>();
  ADD_FAILURE() << "no lo interface";
  return 0;
}

// Sends `bytes` through a loopback TCP connection and waits until they have all arrived.
void push_through_loopback(std::size_t bytes) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    int peer = accept(server, nullptr, nullptr);
    std::vector<char> buffer(64 * 1024);
    for (ssize_t got; peer >= 0 && (got = read(peer, buffer.data(), buffer.size())) > 0;) received += got;
    if (peer >= 0) close(peer);
  });
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<char> data(bytes, 'x');
  for (std::size_t sent = 0; sent < bytes;) {
    ssize_t n = write(client, data.data() + sent, bytes - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  close(client);
  reader.join();
  close(server);
  EXPECT_EQ(received, bytes);
}

TEST(sysmon_live, this_machine_keeps_the_invariants) {
  sm::monitor_state state = sm::make_monitor_state();
  auto first = sm::sysmon_snapshot(velto::compiled_panel_url, state);
  ASSERT_TRUE(first) << first.error();
  const json& s = *first;

  EXPECT_LE(s.at("/memory/used"_json_pointer), s.at("/memory/total"_json_pointer));
  EXPECT_GT(s.at("/memory/total"_json_pointer), 0);
  EXPECT_LE(s.at("/memory/swap_used"_json_pointer), s.at("/memory/swap_total"_json_pointer));
  EXPECT_EQ(s.at("/cpu/logical"_json_pointer), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(s.at("/cpu/cores"_json_pointer).size(), s.at("/cpu/logical"_json_pointer));
  EXPECT_TRUE(s.at("/cpu/mhz"_json_pointer).is_number_unsigned());
  for (const json& core : s.at("/cpu/cores"_json_pointer)) {
    if (!core.at("usage").is_null()) {
      EXPECT_LE(core.at("usage").get<double>(), 100.0);
    }
  }
  EXPECT_EQ(s.at("load").size(), 3u);
  EXPECT_GT(s.at("processes"), 0);
  EXPECT_GT(s.at("/os/boot"_json_pointer), 0);
  EXPECT_TRUE(s.at("/os/long"_json_pointer).get<std::string>().starts_with("Linux "));
  for (const json& d : s.at("disks")) {
    EXPECT_TRUE(d.at("name").get<std::string>().starts_with("/dev/")) << d;
    EXPECT_LE(d.at("free"), d.at("total")) << d;
  }
  for (const json& t : s.at("temps")) EXPECT_TRUE(t.at("label").is_string());
  // The process table is taken at creation and the snapshot leaves it alone.
  EXPECT_EQ(
      s.at("processes").get<std::uint64_t>(),
      state.record.with_lock([](sm::monitor_record& m) { return m.system.processes().size(); }).value());

  const std::uint64_t rx_before = lo_total(s, "rx_total");
  constexpr std::size_t pushed = 1 << 20;
  push_through_loopback(pushed);
  auto second = sm::sysmon_snapshot(velto::compiled_panel_url, state);
  ASSERT_TRUE(second);
  EXPECT_GE(lo_total(*second, "rx_total"), rx_before + pushed);
  EXPECT_GT(lo_total(*second, "rx_per_s"), 0u);
}

}  // namespace
