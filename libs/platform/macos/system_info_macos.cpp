// The client's memory and the processor load from the Mach kernel, the clock speed from the
// hardware overview; the sampling and the wording are core's.

#include <mach/mach.h>

#include "core/app/process.h"
#include "core/commands/system_info.h"

namespace quorinth {
namespace {

std::optional<MemoryFigures> task_memory() {
  MemoryFigures figures;
  task_vm_info_data_t vm{};
  mach_msg_type_number_t count = TASK_VM_INFO_COUNT;
  if (task_info(mach_task_self(), TASK_VM_INFO, reinterpret_cast<task_info_t>(&vm), &count) ==
      KERN_SUCCESS) {
    // What the system counts against this process alone, as Activity Monitor shows it.
    figures.full_info_read = true;
    figures.unique_set_size = vm.phys_footprint;
    figures.resident_set_size = vm.resident_size;
    return figures;
  }
  mach_task_basic_info_data_t basic{};
  count = MACH_TASK_BASIC_INFO_COUNT;
  if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&basic),
                &count) != KERN_SUCCESS) {
    return std::nullopt;
  }
  figures.resident_set_size = basic.resident_size;
  return figures;
}

std::optional<CpuTimes> host_cpu_ticks() {
  host_cpu_load_info_data_t load{};
  mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
  const mach_port_t host = mach_host_self();
  const kern_return_t result =
      host_statistics(host, HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count);
  mach_port_deallocate(mach_task_self(), host);
  if (result != KERN_SUCCESS) return std::nullopt;
  return cpu_times_from_ticks(load.cpu_ticks[CPU_STATE_USER], load.cpu_ticks[CPU_STATE_SYSTEM],
                              load.cpu_ticks[CPU_STATE_IDLE], load.cpu_ticks[CPU_STATE_NICE]);
}

std::string hardware_clock_speed() {
  const auto result = run_capture({"system_profiler", "SPHardwareDataType"});
  if (!result || result->exit_status != 0) return "N/A";
  return clock_speed_from_text(result->output, "Current speed");
}

}  // namespace

std::unique_ptr<SystemInfo> make_system_info() {
  return make_sampled_system_info({task_memory, host_cpu_ticks, hardware_clock_speed});
}

}  // namespace quorinth
