#include "core/commands/system_info.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(memory_usage_text, prefers_the_unique_set_then_the_working_set_then_the_resident_set) {
  const struct {
    MemoryFigures figures;
    std::optional<std::string> text;
  } cases[] = {
      {{true, 52428800, std::nullopt, 104857600}, "Memory usage: 50.00 MB"},
      {{true, 0, 3145728, 104857600}, "Working set: 3.00 MB"},
      {{true, 0, std::nullopt, 1572864}, "RSS: 1.50 MB"},
      {{false, std::nullopt, std::nullopt, 1048576 + 5243}, "RSS: 1.01 MB"},
      {{false, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_usage_text(c.figures), c.text);
}

TEST(clock_speed_from_text, takes_the_value_after_the_last_colon_of_the_first_matching_line) {
  const std::string cpuinfo =
      "processor\t: 0\nmodel name\t: Some CPU @ 2.40GHz\ncpu MHz\t\t: 2400.000\n"
      "processor\t: 1\ncpu MHz\t\t: 1200.000\n";
  EXPECT_EQ(clock_speed_from_text(cpuinfo, "cpu MHz"), "2400.000 MHz");
  EXPECT_EQ(clock_speed_from_text("processor : 0\n", "cpu MHz"), "N/A");
  EXPECT_EQ(clock_speed_from_text("Hardware:\n  Current speed: a:b: 3.2 GHz\n", "Current speed"),
            "3.2 GHz MHz");
}

TEST(proc_readers, parse_the_texts_linux_gives) {
  const auto before = parse_proc_stat("cpu  100 0 100 700 100 0 0 0 50 0\ncpu0 1 2 3 4\n");
  const auto after = parse_proc_stat("cpu  150 0 150 800 100 0 0 0 80 0\n");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->total, 1000u);  // guest time is inside user time already
  EXPECT_EQ(before->idle, 800u);
  EXPECT_DOUBLE_EQ(*cpu_load_between(*before, *after), 50.0);
  EXPECT_DOUBLE_EQ(*cpu_load_between(*before, *before), 0.0);
  EXPECT_FALSE(parse_proc_stat("intr 1 2 3\n"));

  EXPECT_EQ(parse_smaps_rollup_uss("Rss:  900 kB\nPrivate_Clean:  100 kB\nPrivate_Dirty:  "
                                   "300 kB\nShared_Clean: 7 kB\n"),
            400u * 1024);
  EXPECT_FALSE(parse_smaps_rollup_uss("Rss: 900 kB\n"));
  EXPECT_EQ(parse_statm_rss("5000 1200 300 1 0 900 0\n", 4096), 1200u * 4096);
}

TEST(proc_system_info, reads_a_proc_tree_and_samples_the_load_across_the_interval) {
  TempDir proc;
  std::filesystem::create_directories(proc / "self");
  write_file(proc / "self" / "smaps_rollup", "Private_Clean: 1024 kB\nPrivate_Dirty: 1024 kB\n");
  write_file(proc / "self" / "statm", "100 512 0 0 0 0 0\n");
  write_file(proc / "cpuinfo", "cpu MHz\t: 1800.5\n");
  write_file(proc / "stat", "cpu  100 0 0 900 0 0 0 0\n");

  std::vector<std::chrono::milliseconds> waits;
  auto info = make_proc_system_info(proc.path(), [&](std::chrono::milliseconds interval) {
    waits.push_back(interval);
    write_file(proc / "stat", "cpu  130 0 0 970 0 0 0 0\n");  // 30 busy of 100
  });
  const auto cpu = get_cpu_info(*info);
  EXPECT_EQ(cpu.load, "30.0%");
  EXPECT_EQ(cpu.clock_speed, "1800.5 MHz");
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});

  testing::RecordingHost host;
  CheckMemoryUsage(host, *info);
  EXPECT_EQ(host.said.back(), std::make_pair(std::string("Memory usage: 2.00 MB"), 1));

  // Without the detailed figures the resident set size is announced.
  std::filesystem::remove(proc / "self" / "smaps_rollup");
  CheckMemoryUsage(host, *info);
  EXPECT_EQ(host.last_said().rfind("RSS: ", 0), 0u);

  std::filesystem::remove(proc / "cpuinfo");
  std::filesystem::remove(proc / "stat");
  const auto missing = get_cpu_info(*info);
  EXPECT_EQ(missing.load, "N/A");
  EXPECT_EQ(missing.clock_speed, "N/A");
}

TEST(sampled_system_info, samples_tick_counters_across_the_interval) {
  // macOS counts user, system, idle and nice ticks since start-up.
  std::vector<CpuTimes> readings = {cpu_times_from_ticks(300, 100, 1500, 100),
                                    cpu_times_from_ticks(330, 110, 1550, 110)};
  std::size_t next = 0;
  std::vector<std::chrono::milliseconds> waits;
  SystemReaders readers;
  readers.cpu_times = [&]() -> std::optional<CpuTimes> {
    if (next >= readings.size()) return std::nullopt;
    return readings[next++];
  };
  readers.memory = [] {
    return std::optional<MemoryFigures>(MemoryFigures{true, 3 * 1048576, std::nullopt, 5 * 1048576});
  };
  readers.clock_speed = [] { return std::string("3200 MHz"); };
  auto info = make_sampled_system_info(readers, [&](std::chrono::milliseconds interval) {
    waits.push_back(interval);
  });
  const auto cpu = get_cpu_info(*info);
  EXPECT_EQ(cpu.load, "50.0%") << "50 busy ticks of 100";
  EXPECT_EQ(cpu.clock_speed, "3200 MHz");
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
  EXPECT_EQ(get_cpu_info(*info).load, "N/A") << "no more readings";
  testing::RecordingHost host;
  CheckMemoryUsage(host, *info);
  EXPECT_EQ(host.last_said(), "Memory usage: 3.00 MB");

  const auto empty = make_sampled_system_info({});
  EXPECT_EQ(get_cpu_info(*empty).load, "N/A");
  EXPECT_EQ(empty->clock_speed_text(), "N/A");
}

#if defined(__linux__)
TEST(system_info, reads_this_machines_own_figures) {
  const auto info = make_system_info();
  const auto memory = info->memory();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->resident_set_size.value_or(0), 0u);
  EXPECT_NE(info->clock_speed_text(), "");
}
#endif

}  // namespace
}  // namespace quorinth
