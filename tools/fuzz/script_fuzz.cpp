// Arbitrary script text, then arbitrary server and typed lines through it. Besides the
// sanitizers' findings it checks what must hold for any input: the load and every call end
// (libFuzzer's time-out catches one that does not), the engine answers one verdict per line or
// none, and nothing a script does escapes through a function the sandbox does not list.
//
// The input is the script, then a line "--lines--", then one line per line of input; each is
// received as a server line and typed as a command.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripting/script_engine.h"

namespace {

constexpr std::string_view SEPARATOR = "\n--lines--\n";

struct Recorder {
  std::vector<std::function<void()>> timers;
  std::size_t calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find(SEPARATOR);
  const std::string script(input.substr(0, cut));
  std::vector<std::string> lines;
  if (cut != std::string_view::npos) {
    std::string_view rest = input.substr(cut + SEPARATOR.size());
    while (!rest.empty() && lines.size() < 64) {
      const auto end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  Recorder recorder;
  quorinth::ScriptEngine::Host host;
  const auto note = [&recorder](const auto&...) { ++recorder.calls; };
  host.send = note;
  host.speak = note;
  host.echo = note;
  host.play = note;
  host.buffer = note;
  host.report_error = note;
  host.save_vars = note;
  host.call_later = [&recorder](int, std::function<void()> work) {
    if (recorder.timers.size() < 64) recorder.timers.push_back(std::move(work));
    return true;
  };
  quorinth::ScriptEngine::Config config;
  config.platform_kind = "other_linux_x86_64";
  config.taken_keys = quorinth::client_keys(config.platform_kind);
  // Smaller budgets than the client's keep one input within the fuzzer's patience, whatever the
  // scripts do on every one of its lines.
  config.call_budget = 100'000;
  config.load_budget = 1'000'000;
  config.memory_limit = 16u * 1024 * 1024;
  quorinth::ScriptEngine engine(config, host);
  engine.load({{"scripts/fuzz.lua", script}}, nlohmann::json{{"n", 1}});

  const auto verdicts = engine.on_lines(lines);
  if (!verdicts.empty() && verdicts.size() != lines.size()) std::abort();
  engine.after_output();
  for (const auto& line : lines) {
    if (auto commands = engine.on_typed_line(line)) {
      if (commands->size() > 1000) std::abort();
    }
  }
  for (std::size_t i = 0; i < engine.keys().size(); ++i) engine.run_key(i);
  // Each timer once; what re-arms itself waits for a turn that never comes.
  auto timers = std::move(recorder.timers);
  for (auto& timer : timers) timer();
  const auto triggers = engine.triggers();
  for (std::size_t i = 0; i < triggers.size(); ++i) engine.set_trigger_enabled(i, true);
  engine.save_vars_now();
  if (!engine.vars().is_object()) std::abort();
  return 0;
}
