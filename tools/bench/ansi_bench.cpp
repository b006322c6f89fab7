// Throughput of the ANSI styling every coloured batch of output goes through: the parse into
// styled runs (with the SGR state carried from batch to batch) and the strip that speech, the
// output history and the session log use. The text is generated like a busy coloured world:
// room titles in bold colours, 256-colour and 24-bit talk, resets, and plain lines between.
//
//   cmake --preset release && cmake --build --preset release --target ansi_bench
//   build/release/tools/bench/ansi_bench

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/text/ansi.h"

namespace {

std::string make_text(std::size_t size, int colour_share) {
  std::string text;
  text.reserve(size + 256);
  for (std::size_t n = 0; text.size() < size; ++n) {
    if (static_cast<int>(n % 100) < colour_share) {
      switch (n % 4) {
        case 0:
          text += "\x1b[1;36mThe Lantern Hall\x1b[0m\n";
          break;
        case 1:
          text += "\x1b[38;5;" + std::to_string(n % 256) +
                  "mAnn says, \"Meet me by the pier.\"\x1b[0m\n";
          break;
        case 2:
          text +=
              "\x1b[38;2;200;" + std::to_string(n % 256) + ";10;48;5;17mA lantern sways.\x1b[m\n";
          break;
        default:
          text += "\x1b[33mExits:\x1b[39m north, \x1b[4meast\x1b[24m and west.\n";
          break;
      }
    } else {
      text += "Paper lanterns sway above a floor of warm cedar, and the door creaks.\n";
    }
  }
  return text;
}

// Argument: percentage of coloured lines.
void ansi_parse_spans(benchmark::State& state) {
  const std::string text = make_text(4u << 20, static_cast<int>(state.range(0)));
  quorinth::TextStyle style;
  std::size_t runs = 0;
  for (auto _ : state) {
    runs += quorinth::_ansi_parse_spans(text, style).size();
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["runs"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

void ansi_strip(benchmark::State& state) {
  const std::string text = make_text(4u << 20, static_cast<int>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    kept += quorinth::_ansi_strip(text).size();
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same amount of text in the small batches one read gives, as the pipeline calls it.
void ansi_parse_spans_per_read(benchmark::State& state) {
  const std::string text = make_text(4u << 20, 100);
  quorinth::TextStyle style;
  std::size_t runs = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += 4096) {
      runs += quorinth::_ansi_parse_spans(std::string_view(text).substr(at, 4096), style).size();
    }
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(ansi_parse_spans)
    ->ArgName("coloured_pct")
    ->Arg(0)
    ->Arg(30)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ansi_strip)
    ->ArgName("coloured_pct")
    ->Arg(0)
    ->Arg(30)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ansi_parse_spans_per_read)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
