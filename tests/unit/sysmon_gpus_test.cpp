#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "framework/args.hpp"
#include "framework/errors.hpp"
#include "framework/runtime.hpp"
#include "src/main/dispatcher.hpp"
#include "src/system_monitor/commands.hpp"
#include "src/system_monitor/gpu_reader.hpp"
#include "src/system_monitor/gpu_sampler.hpp"
#include "src/system_monitor/records.hpp"
#include "tests/support/dispatched_call.hpp"

namespace {

namespace fs = std::filesystem;
namespace sm = velto::system_monitor;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view panel = velto::compiled_panel_url;
constexpr std::string_view file_manager_panel = "https://a.velto.test/app/file-manager?standalone=1";
const std::string fixture_root = std::string(VELTO_SOURCE_DIR) + "/tests/fixtures/gpus";

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A recorded nvidia-smi at a path of its own, which the probe is given directly: samplers of earlier
// tests keep running in this process, so the tests never change PATH under them. It answers pmon or
// the card query from canned files, after an optional delay, and logs every run's arguments.
class fake_nvidia_smi {
 public:
  explicit fake_nvidia_smi(std::string_view query = "", std::string_view pmon = "", const char* delay = "0") {
    std::string tmpl = (fs::temp_directory_path() / "sysmon-nvidia-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    write_file(dir_ / "query", query);
    write_file(dir_ / "pmon", pmon);
    write_file(dir_ / "delay", delay);
    write_file(program(),
               "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$*\" >> \"$d/log\"\nsleep \"$(cat \"$d/delay\")\"\n"
               "if [ \"$1\" = pmon ]; then cat \"$d/pmon\"; else cat \"$d/query\"; fi\n");
    fs::permissions(program(), fs::perms::owner_all);
  }
  // A sampler still running this program afterwards finds it gone, which it takes as no NVIDIA tool.
  ~fake_nvidia_smi() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fake_nvidia_smi(const fake_nvidia_smi&) = delete;
  fake_nvidia_smi& operator=(const fake_nvidia_smi&) = delete;

  std::string program() const { return (dir_ / "nvidia-smi").string(); }
  std::vector<std::string> runs() const { return lines_of(dir_ / "log"); }

 private:
  fs::path dir_;
};

const std::string query_args =
    "--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,"
    "pci.bus_id,utilization.encoder,utilization.decoder --format=csv,noheader,nounits";
const std::string pmon_args = "pmon -c 1 -s u";

json nvidia(const char* index, const char* name, double util, double encode, double decode, double used,
            double total, json temp, const char* driver, const char* location) {
  return json{{"id", std::string("nv") + index},
              {"vendor", "nvidia"},
              {"name", name},
              {"util", util},
              {"engines", {{"3D", util}, {"VideoEncode", encode}, {"VideoDecode", decode}}},
              {"ded_used", used},
              {"ded_total", total},
              {"temp", temp},
              {"driver", driver},
              {"location", location}};
}

// The fixture's other cards: AMD with every figure, Intel with none, one of unknown make without a
// device link. The NVIDIA entry, the connector and the render node are not listed from there.
const std::map<std::string, json> drm_cards = {
    {"card0",
     {{"id", "card0"},
      {"vendor", "0x1002"},
      {"name", "AMD Radeon"},
      {"util", 37.0},
      {"engines", {{"3D", 37.0}}},
      {"ded_used", 1073741824.0},
      {"ded_total", 8589934592.0},
      {"temp", 45.0},
      {"location", "0000:03:00.0"}}},
    {"card1",
     {{"id", "card1"},
      {"vendor", "0x8086"},
      {"name", "Intel Graphics"},
      {"util", nullptr},
      {"engines", {{"3D", nullptr}}},
      {"ded_used", nullptr},
      {"ded_total", nullptr},
      {"temp", nullptr},
      {"location", "0000:00:02.0"}}},
    {"card3",
     {{"id", "card3"},
      {"vendor", ""},
      {"name", "GPU"},
      {"util", nullptr},
      {"engines", {{"3D", nullptr}}},
      {"ded_used", nullptr},
      {"ded_total", nullptr},
      {"temp", nullptr},
      {"location", nullptr}}},
};

// The drm cards come in listing order, which the fixture's file system decides.
std::map<std::string, json> by_id(const json& cards) {
  std::map<std::string, json> out;
  for (const json& card : cards) out[card["id"].get<std::string>()] = card;
  return out;
}

TEST(parse_number, trimmed_decimal_reals_only) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {" 45.5 ", 45.5}, {"+3", 3},     {"-2.25", -2.25}, {"1e3", 1000}, {"\u00A045\u3000", 45},
      {"inf", inf},     {"[N/A]", {}}, {"-", {}},        {"", {}},      {"45,5", {}},
      {"12 %", {}},     {"+-3", {}},   {"++3", {}},      {"0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sm::parse_number(c.text), c.expected) << c.text;
}

TEST(collect_gpus, nvidia_query_and_pmon_then_drm_cards) {
  fake_nvidia_smi smi(
      "0, NVIDIA GeForce RTX 3080, 45, 1024, 10240, 61, 535.104, 00000000:01:00.0, 3, 7\n"
      "1, Tesla T4, 12, [N/A], 15360, [N/A], 535.104, 00000000:02:00.0\n"
      "2, Seven fields, 1, 2, 3, 4, 5\n"
      "\n"
      "3, Partly known, [N/A], 5, 6, 7.5, 550.1, 00000000:03:00.0, 9\r\n",
      "# gpu        pid  type    sm   mem   enc   dec   command\n"
      "# Idx          #   C/G     %     %     %     %   name\n"
      "    0       4242     C    20    10     -     -   python3\n"
      "    1       4242     C    35     5     -     -   python3\n"
      "    3       4242     C    30     5     -     -   python3\n"
      "    0         77     G     -     -     -     -   Xorg\n"
      "    0        +99     C     5     1     -     -   trainer\n"
      "    0        abc     C     5     1     -     -   garbage\n"
      "    0         88     C\n");
  const json sample = sm::gpu_sample_json(sm::collect_gpus({fixture_root, smi.program()}));

  const double mib = 1048576;
  const json nvidia_cards = {
      nvidia("0", "NVIDIA GeForce RTX 3080", 45, 3, 7, 1024 * mib, 10240 * mib, 61.0, "535.104",
             "00000000:01:00.0"),
      nvidia("1", "Tesla T4", 12, 0, 0, 0, 15360 * mib, nullptr, "535.104", "00000000:02:00.0"),
      nvidia("3", "Partly known", 0, 9, 0, 5 * mib, 6 * mib, 7.5, "550.1", "00000000:03:00.0"),
  };
  ASSERT_EQ(sample["gpus"].size(), nvidia_cards.size() + drm_cards.size()) << sample.dump();
  for (std::size_t i = 0; i < nvidia_cards.size(); ++i)
    EXPECT_EQ(sample["gpus"][i], nvidia_cards[i]) << i;  // first, in nvidia-smi's order
  json others = json::array();
  for (std::size_t i = nvidia_cards.size(); i < sample["gpus"].size(); ++i)
    others.push_back(sample["gpus"][i]);
  EXPECT_EQ(by_id(others), drm_cards);
  EXPECT_EQ(sample["procs"], json({{"4242", 35.0}, {"99", 5.0}}));
  EXPECT_EQ(smi.runs(), (std::vector<std::string>{query_args, pmon_args}));
}

// No NVIDIA card listed: pmon is not asked, and drm still never lists the NVIDIA card it has.
TEST(collect_gpus, without_nvidia_cards) {
  fake_nvidia_smi smi("", "    0 4242 C 20 10 - - python3\n");
  // The same clock as the sampler's: time() reads a coarser one that can still be in the last second.
  const auto epoch_seconds = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  const auto before = epoch_seconds();
  const json sample = sm::gpu_sample_json(sm::collect_gpus({fixture_root, smi.program()}));
  const auto after = epoch_seconds();
  EXPECT_EQ(by_id(sample["gpus"]), drm_cards);
  EXPECT_EQ(sample["procs"], json::object());
  EXPECT_EQ(smi.runs(), std::vector<std::string>{query_args});
  ASSERT_TRUE(sample["t"].is_number_unsigned());
  EXPECT_GE(sample["t"].get<std::uint64_t>(), before);
  EXPECT_LE(sample["t"].get<std::uint64_t>(), after);

  const json nothing = sm::gpu_sample_json(
      sm::collect_gpus({(fs::temp_directory_path() / "no-such-root").string(), "velto-no-such-nvidia-smi"}));
  EXPECT_EQ(nothing["gpus"], json::array());
  EXPECT_EQ(nothing["procs"], json::object());
  EXPECT_TRUE(nothing.contains("t"));
}

// The reply never waits for a probe: before the first sample it is the initial value, however long
// nvidia-smi takes; then every sample replaces it.
TEST(gpu_sampler, answers_the_initial_value_then_samples) {
  fake_nvidia_smi smi("0, Card, 45, 1, 2, 3, d, loc\n", "", "0.5");
  auto* sampler = new sm::gpu_sampler({fixture_root, smi.program()}, 50ms);  // never destroyed
  // A reply that waited for the half-second probe would be that sample, not the initial value.
  EXPECT_EQ(sampler->current().dump(), R"({"gpus":[],"procs":{}})");
  EXPECT_EQ(sampler->current().dump(), R"({"gpus":[],"procs":{}})");

  ASSERT_TRUE(eventually([&] { return sampler->current().contains("t"); }));
  const json sample = sampler->current();
  EXPECT_EQ(sample["gpus"].size(), 1 + drm_cards.size());
  EXPECT_EQ(sample["gpus"][0]["id"], "nv0");
  // Probes keep coming, one interval apart.
  EXPECT_TRUE(eventually([&] { return smi.runs().size() >= 6; }));  // query and pmon each time
}

TEST(gpu_sampler, concurrent_first_calls_start_one_sampler) {
  fake_nvidia_smi smi("", "", "0.3");
  auto* sampler = new sm::gpu_sampler({fixture_root, smi.program()}, 1h);  // never destroyed
  constexpr int callers = 8;
  std::latch ready(callers);
  std::vector<std::string> first(callers);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      first[i] = sampler->current().dump();
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& reply : first) EXPECT_EQ(reply, R"({"gpus":[],"procs":{}})");
  ASSERT_TRUE(eventually([&] { return sampler->current().contains("t"); }));
  std::this_thread::sleep_for(300ms);  // a second sampler would have started its probe by now
  EXPECT_EQ(smi.runs().size(), 1u);
}

// The monitor state's lock is waited for but a broken one is no error here.
TEST(sysmon_gpus, gate_and_a_broken_monitor_lock) {
  fake_nvidia_smi smi;
  auto& sampler = *new sm::gpu_sampler({fixture_root, smi.program()}, 1h);  // never destroyed
  sm::monitor_state state = sm::make_monitor_state();
  EXPECT_EQ(sm::sysmon_gpus(file_manager_panel, state, sampler).error(), sm::refusal);
  EXPECT_TRUE(smi.runs().empty());  // refused before the sampler starts
  EXPECT_ANY_THROW(state.record.with_lock([](sm::monitor_record&) { throw std::runtime_error("failed"); }));
  EXPECT_EQ(sm::sysmon_snapshot(panel, state).error(), sm::busy);
  auto reply = sm::sysmon_gpus(panel, state, sampler);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"gpus":[],"procs":{}})");
  ASSERT_TRUE(eventually([&] { return sampler.current().contains("t"); }));
}

using velto::test::shown;

// The shipped row: the process-wide sampler with the real nvidia-smi (absent on CI) and /sys.
TEST(sysmon_gpus, dispatcher_row) {
  auto call_gpus = [](fw::state_registry& states, std::string_view panel_url) {
    return velto::test::dispatch_now("sysmon_gpus", json::object(), states, panel_url);
  };
  fw::state_registry without;
  EXPECT_EQ(shown(call_gpus(without, panel)),
            "error: " + fw::errors::state_not_managed("sysmon_gpus", "state"));
  fw::state_registry states;
  states.manage(sm::make_monitor_state());
  EXPECT_EQ(shown(call_gpus(states, file_manager_panel)), "error: " + std::string(sm::refusal));
  const fw::reply first = call_gpus(states, panel);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE((*first)["gpus"].is_array());
  EXPECT_TRUE(eventually([&] {
    const fw::reply later = call_gpus(states, panel);
    return later && later->contains("t") && (*later)["procs"].is_object();
  }));
}

}  // namespace
