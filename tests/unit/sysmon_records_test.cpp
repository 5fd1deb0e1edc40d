/*
 * Feeds fixed numbers and strings to the small functions that shape raw readings into reply
 * values: clock speeds, rates, intervals, network and disk kinds, sensor labels and JSON numbers.
 * No monitor state or fake machine is involved, so no result depends on the host. Many cases sit
 * at the edges, where arithmetic could wrap, divide by zero or leave what JSON can express.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/system_monitor/records.hpp"

namespace {

namespace sm = velto::system_monitor;

std::vector<sm::processor> cores_at(std::initializer_list<std::uint64_t> mhz) {
  std::vector<sm::processor> cores;
  for (std::uint64_t f : mhz) {
    sm::processor p;
    p.mhz = f;
    cores.push_back(p);
  }
  return cores;
}

TEST(records, cpu_mhz_falls_back_to_the_floor_of_the_mean) {
  EXPECT_EQ(sm::cpu_mhz(0, cores_at({2000, 2001, 2003})), 2001u);  // 6004 / 3
  EXPECT_EQ(sm::cpu_mhz(0, cores_at({1, 2})), 1u);
  EXPECT_EQ(sm::cpu_mhz(3500, cores_at({2000, 2001, 2003})), 3500u);
  EXPECT_EQ(sm::cpu_mhz(0, {}), 0u);
  // Added in 64 bits the two would wrap to 2^64 - 2 and give a mean of 2^63 - 1.
  EXPECT_EQ(sm::cpu_mhz(0, cores_at({UINT64_MAX, UINT64_MAX})), UINT64_MAX);  // the sum does not wrap
}

TEST(records, rates_are_whole_saturated_and_never_nan) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(sm::rate_per_s(1000, 0.3), 3333u);
  EXPECT_EQ(sm::rate_per_s(5000, 0.001), 5'000'000u);
  EXPECT_EQ(sm::rate_per_s(max, 0.001), max);
  EXPECT_EQ(sm::rate_per_s(max, 1.0), max);  // 2^64 as a double is one past the maximum
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(sm::rate_per_s(1, nan), 0u);
  EXPECT_EQ(sm::rate_per_s(0, 0.0), 0u);
}

TEST(records, interval_has_a_one_millisecond_floor) {
  EXPECT_DOUBLE_EQ(sm::interval_seconds({5, 0}, {6, 500'000'000}), 1.5);
  // The nanosecond parts alone give -0.8 s; with the 1 s between the seconds that makes 0.2, where
  // an unsigned subtraction would wrap.
  EXPECT_DOUBLE_EQ(sm::interval_seconds({5, 900'000'000}, {6, 100'000'000}), 0.2);
  EXPECT_DOUBLE_EQ(sm::interval_seconds({5, 0}, {5, 400'000}), 0.001);
  EXPECT_DOUBLE_EQ(sm::interval_seconds({6, 0}, {5, 0}), 0.001);  // a clock that went back
}

TEST(records, virtual_means_no_device_and_no_tunnel_name) {
  const struct {
    const char* name;
    bool link, is_virtual;
  } cases[] = {
      {"wg0", false, false},     {"tun0", false, false},    {"ppp0", false, false},   {"wwan0", false, false},
      {"lo", false, true},       {"veth3a1f", false, true}, {"docker0", false, true}, {"eth0", true, false},
      {"veth3a1f", true, false}, {"w", false, true},  // a prefix must be whole
      {"WG0", false, true},                           // byte-wise: no case folding
  };
  // A device link settles the matter: veth3a1f is virtual without one and real with one. The name
  // counts just when there is no link.
  for (const auto& c : cases) EXPECT_EQ(sm::is_virtual(c.name, c.link), c.is_virtual) << c.name;
}

TEST(records, disk_kinds) {
  EXPECT_EQ(sm::disk_kind_text(sm::disk_kind::hdd, 1), "HDD");
  EXPECT_EQ(sm::disk_kind_text(sm::disk_kind::ssd, 0), "SSD");
  EXPECT_EQ(sm::disk_kind_text(sm::disk_kind::unknown, -1), "Unknown(-1)");
  EXPECT_EQ(sm::disk_kind_text(sm::disk_kind::unknown, 2), "Unknown(2)");
}

TEST(records, sensor_labels) {
  const std::optional<std::string> none;
  EXPECT_EQ(sm::sensor_label("nvme", "Composite", "Velto SSD", 1), "nvme Composite Velto SSD temp1");
  EXPECT_EQ(sm::sensor_label("coretemp", "Core 0", none, 2), "coretemp Core 0");
  // The tempN part appears with both label and model or with neither; having exactly one of them
  // drops it.
  EXPECT_EQ(sm::sensor_label("nvme", none, "Velto SSD", 3), "nvme Velto SSD");
  EXPECT_EQ(sm::sensor_label("acpitz", none, none, 1), "acpitz temp1");
}

TEST(records, non_finite_readings_are_null) {
  EXPECT_TRUE(sm::real_or_null(std::nan("")).is_null());
  EXPECT_TRUE(sm::real_or_null(HUGE_VAL).is_null());
  EXPECT_TRUE(sm::sensor_json({"x", std::numeric_limits<float>::infinity(), std::nullopt}).at("c").is_null());
  EXPECT_EQ(sm::real_or_null(12.5).dump(), "12.5");
}

}  // namespace
