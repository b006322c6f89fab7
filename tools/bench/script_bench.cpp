// The player's triggers on the interface thread's road: 200 triggers (plain texts and regular
// expressions, none matching a flood line but one that gags every hundredth) over the 200,000
// coloured lines of the flood, in reads of 100 lines, beside the same lines with no script
// loaded. The real client's figures, window included, come from tools/bench/output_flood.py
// --triggers=200.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/scripting/script_engine.h"

namespace {

constexpr int LINES = 200000;
constexpr int READ = 100;

std::vector<std::vector<std::string>> flood_reads() {
  std::vector<std::vector<std::string>> reads;
  for (int i = 1; i <= LINES; i += READ) {
    std::vector<std::string> read;
    for (int j = i; j < i + READ && j <= LINES; ++j) {
      read.push_back("\x1b[1;" + std::to_string(31 + j % 7) + "mFlood line " + std::to_string(j) +
                     "\x1b[0m of \x1b[3" + std::to_string(j % 8) + "m" + std::to_string(LINES) +
                     ".\x1b[0m\n");
    }
    reads.push_back(std::move(read));
  }
  return reads;
}

// As tools/bench/output_flood.py writes them.
std::string triggers(int count) {
  const char* words[] = {"orc", "goblin", "troll", "dragon", "rat", "bandit", "wolf", "spider",
                         "knight", "wizard"};
  std::string out;
  for (int i = 0; i < count - 1; ++i) {
    const std::string w = words[i % 10];
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        out += "trigger{ match = \"The " + w + " " + n + " hits you\", speak = \"" + w + " hit\" }\n";
        break;
      case 1:
        out += "trigger{ match = \"You feel " + w + "ish " + n + "\", silent = true }\n";
        break;
      case 2:
        out += "trigger{ match = [[^(\\w+) tells you about " + w + " " + n +
               ", \"(.*)\"$]], regex = true, speak = \"%1 about " + w + ": %2\" }\n";
        break;
      default:
        out += "trigger{ match = [[^\\[(\\w+)\\] (\\w+) slays (?:a|an|the) " + w + " " + n +
               "]], regex = true, buffer = \"kills\" }\n";
        break;
    }
  }
  out += "trigger{ match = [[^Flood line \\d*50 of \\d+\\.$]], regex = true, gag = true }\n";
  return out;
}

void run(benchmark::State& state, int count) {
  const auto reads = flood_reads();
  quorinth::ScriptEngine engine({}, {});
  if (engine.load({{"scripts/bench.lua", count > 0 ? triggers(count) : ""}},
                  nlohmann::json::object()) != 0) {
    state.SkipWithError("the triggers did not load");
    return;
  }
  std::size_t gagged = 0;
  for (auto _ : state) {
    for (const auto& read : reads) {
      const auto verdicts = engine.on_lines(read);
      for (const auto& v : verdicts) gagged += v.gag ? 1 : 0;
      engine.after_output();
    }
  }
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(LINES), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
  state.counters["gagged_per_flood"] =
      static_cast<double>(gagged) / static_cast<double>(state.iterations());
}

void no_script(benchmark::State& state) { run(state, 0); }
void two_hundred_triggers(benchmark::State& state) { run(state, 200); }

}  // namespace

BENCHMARK(no_script)->Unit(benchmark::kMillisecond);
BENCHMARK(two_hundred_triggers)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
