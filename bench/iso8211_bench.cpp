// Reading and writing an S-57-like file, each timed against its floor in the same run:
//   read/floor_memchr    map the file and find every unit terminator with memchr
//   read/tamsel          every subfield of every record through the reader facade
//   read/tamsel_format_string  the same, each getter picked from getFormatString
//   read/layers          the same walk through the layers below it, no host strings
//   read/handwritten     the same walk written by hand for this input: a reference
//   read/handwritten_host  that walk making the host strings and byte arrays the facade returns
//   read/batch           every value of the file into columns through BatchDecoder
//   write/floor_copy     copy the file's bytes into a new mapped file
//   write/ISO8211Writer  write the same content through the writer facade
//   copy/floor_cp        copy the file as cp does (copy_file_range)
//   copy/facades         copy it value by value, reading through Tamsel, writing through
//                        ISO8211Writer
//   scale/...            the walks and the floor at 4x and 16x the size
//   seek/tamsel/...      1,000 records read by their offsets (seekRecord), at 1x and 16x
// After the benchmark's own table comes a table of ratios to the floors, taken from the
// fastest repetition of each benchmark (repetitions are interleaved at random), and the
// heap each path needed.
//
//   iso8211_bench [--size-mb=100] [--dir=DIR] [--reps=3] [--no-scale] [benchmark flags]
//   iso8211_bench --once=NAME ...   runs one benchmark's body once, untimed, for a profiler

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Batch.h"
#include "Copy.h"
#include "Floors.h"
#include "Handwritten.h"
#include "HeapCounter.h"
#include "S57Like.h"
#include "Walks.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFULL;  // the library's 32-bit file sizes
constexpr const char* kGeneratorVersion = "s57like-1";

struct Options {
  std::uint64_t sizeMiB = 100;
  std::string dir;
  int reps = 3;
  bool scale = true;
  std::string once;  // a benchmark to run once for a profiler
};

struct Input {
  std::string path;
  std::uint64_t target = 0;  // what the generator was asked for
  std::uint64_t bytes = 0;
  bench::WalkResult walk;  // counts from a layers walk
};

std::uint64_t fileBytes(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

// The input of `target` bytes, generated once and kept in `dir` beside a stamp that names
// the generator, so that later runs reuse it; with `count`, its records, fields and subfields.
Input prepareInput(const std::string& dir, std::uint64_t target, bool count = true) {
  Input input;
  input.target = target;
  input.path = dir + "/s57like-" + std::to_string(target / kMiB) + "MiB.000";
  const std::string stamp = input.path + ".stamp";
  const std::string expected = std::string(kGeneratorVersion) + " " + std::to_string(target);
  std::string found;
  if (std::ifstream in(stamp); in) std::getline(in, found);
  if (found != expected || fileBytes(input.path) < target) {
    std::fprintf(stderr, "generating %s ...\n", input.path.c_str());
    std::filesystem::remove(stamp);
    bench::writeS57Like(input.path, target);
    std::ofstream(stamp) << expected << "\n";
  }
  input.bytes = fileBytes(input.path);
  if (count) input.walk = bench::walkLayers(input.path);
  return input;
}

// Sets the rates every benchmark reports, and the heap its body needed.
void report(benchmark::State& state, const Input& input, std::uint64_t heapBytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.bytes));
  state.counters["subfields"] = benchmark::Counter(static_cast<double>(input.walk.subfields),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["heap_KiB"] = static_cast<double>(heapBytes) / 1024.0;
}

// The heap is measured in one untimed run of the body before the first timed one, so that
// the timed runs do not pay for the counting.
template <typename Body>
void registerBenchmark(const std::string& name, const Options& options, const Input& input,
                       Body body) {
  auto heapBytes = std::make_shared<std::uint64_t>(0);
  auto measured = std::make_shared<bool>(false);
  benchmark::RegisterBenchmark(name.c_str(),
                               [&input, body, heapBytes, measured](benchmark::State& state) {
                                 if (!*measured) {
                                   *heapBytes = bench::heapPeakOf(body);
                                   *measured = true;
                                 }
                                 for (auto _ : state)
                                   body();
                                 report(state, input, *heapBytes);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(options.reps);
}

// Keeps every run the console shows, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  struct Result {
    double cpu = 0;   // ms per iteration, fastest repetition
    double real = 0;  // ms
    double heapKiB = 0;
  };

  // Shows the fastest repetition only, with its own rates; the ratios are taken from it.
  void ReportRuns(const std::vector<Run>& runs) override {
    const Run* fastest = nullptr;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred) continue;
      Result& r = m_results[run.run_name.function_name];
      const double cpu = run.GetAdjustedCPUTime();
      if (r.cpu == 0 || cpu < r.cpu) r.cpu = cpu;
      const double real = run.GetAdjustedRealTime();
      if (r.real == 0 || real < r.real) r.real = real;
      auto heap = run.counters.find("heap_KiB");
      if (heap != run.counters.end()) r.heapKiB = std::max(r.heapKiB, heap->second.value);
      if (fastest == nullptr || cpu < fastest->GetAdjustedCPUTime()) fastest = &run;
    }
    if (fastest != nullptr) ConsoleReporter::ReportRuns({*fastest});
  }

  const Result* find(const std::string& name) const {
    auto it = m_results.find(name);
    return it == m_results.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Result> m_results;
};

constexpr std::size_t kLookups = 1000;  // records each seek benchmark reads by offset

// A seek benchmark: its records read by offset in one iteration, and the rates.
void registerSeekBenchmark(const std::string& name, const Options& options,
                           bench::SeekWalk& seeks) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [&seeks](benchmark::State& state) {
                                 for (auto _ : state)
                                   benchmark::DoNotOptimize(seeks.run());
                                 state.counters["records"] = benchmark::Counter(
                                     static_cast<double>(seeks.lookups()),
                                     benchmark::Counter::kIsIterationInvariantRate);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(options.reps);
}

void printRatios(const RatioReporter& results, const Input& base,
                 const std::vector<std::pair<int, Input>>& scaled) {
  std::printf("\nRatios in this run (fastest repetition; CPU time, real time in brackets)\n");
  std::printf("%-24s %10s %9s %16s %8s\n", "benchmark", "ms", "MB/s", "x floor", "target");
  const auto row = [&](const char* name, const char* floor, double target, std::uint64_t bytes) {
    const RatioReporter::Result* r = results.find(name);
    if (r == nullptr) return;
    const double mbps = static_cast<double>(bytes) / 1e6 / (r->cpu / 1e3);
    const RatioReporter::Result* f = floor != nullptr ? results.find(floor) : nullptr;
    if (f == nullptr) {
      std::printf("%-24s %10.1f %9.0f %16s %8s\n", name, r->cpu, mbps, "floor", "");
      return;
    }
    const double ratio = r->cpu / f->cpu;
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.2f (%.2f)", ratio, r->real / f->real);
    char goal[24] = "";
    if (target > 0) {
      std::snprintf(goal, sizeof goal, "<= %.3g %s", target, ratio <= target ? "ok" : "MISS");
    }
    std::printf("%-24s %10.1f %9.0f %16s %8s\n", name, r->cpu, mbps, cell, goal);
  };
  row("read/floor_memchr", nullptr, 0, base.bytes);
  row("read/tamsel", "read/floor_memchr", 8, base.bytes);
  row("read/tamsel_format_string", "read/floor_memchr", 0, base.bytes);
  row("read/layers", "read/floor_memchr", 4, base.bytes);
  row("read/handwritten", "read/floor_memchr", 0, base.bytes);
  row("read/handwritten_host", "read/floor_memchr", 0, base.bytes);
  row("read/batch", "read/floor_memchr", 3, base.bytes);
  row("write/floor_copy", nullptr, 0, base.bytes);
  row("write/ISO8211Writer", "write/floor_copy", 4, base.bytes);
  row("copy/floor_cp", nullptr, 0, base.bytes);
  row("copy/facades", "copy/floor_cp", 10, base.bytes);
  std::printf("\nAgainst the facade walk that picks each getter from the subfield's plan\n");
  row("read/tamsel", nullptr, 0, base.bytes);
  row("read/tamsel_format_string", "read/tamsel", 1.1, base.bytes);

  if (!scaled.empty()) {
    std::printf("\nCost per byte against 1x (target: within 20%% at 16x)\n");
    std::printf("%-24s %10s %12s %10s\n", "benchmark", "MB", "ns/byte", "vs 1x");
    const char* walks[][2] = {{"read/floor_memchr", "scale/floor_memchr"},
                              {"read/tamsel", "scale/tamsel"},
                              {"read/layers", "scale/layers"}};
    for (const auto& walk : walks) {
      const RatioReporter::Result* one = results.find(walk[0]);
      if (one == nullptr) continue;
      const double perByte1 = one->cpu * 1e6 / static_cast<double>(base.bytes);
      std::printf("%-24s %10.0f %12.3f %10s\n", (std::string(walk[1]) + "/1x").c_str(),
                  static_cast<double>(base.bytes) / 1e6, perByte1, "");
      for (const auto& [factor, input] : scaled) {
        const std::string name = std::string(walk[1]) + "/" + std::to_string(factor) + "x";
        const RatioReporter::Result* r = results.find(name);
        if (r == nullptr) continue;
        const double perByte = r->cpu * 1e6 / static_cast<double>(input.bytes);
        char vs[16];
        std::snprintf(vs, sizeof vs, "%+.0f%%", (perByte / perByte1 - 1) * 100);
        std::printf("%-24s %10.0f %12.3f %10s\n", name.c_str(),
                    static_cast<double>(input.bytes) / 1e6, perByte, vs);
      }
    }
  }

  if (const RatioReporter::Result* one = results.find("seek/tamsel/1x")) {
    std::printf("\nA record read by its offset (seekRecord, then every value), %zu at random\n",
                kLookups);
    std::printf("%-24s %10s %12s %10s\n", "benchmark", "MB", "us/record", "vs 1x");
    const double perRecord1 = one->cpu * 1e3 / static_cast<double>(kLookups);
    std::printf("%-24s %10.0f %12.3f %10s\n", "seek/tamsel/1x",
                static_cast<double>(base.bytes) / 1e6, perRecord1, "");
    for (const auto& [factor, input] : scaled) {
      const std::string name = "seek/tamsel/" + std::to_string(factor) + "x";
      const RatioReporter::Result* r = results.find(name);
      if (r == nullptr) continue;
      const double perRecord = r->cpu * 1e3 / static_cast<double>(kLookups);
      char vs[16];
      std::snprintf(vs, sizeof vs, "%.2fx", perRecord / perRecord1);
      std::printf("%-24s %10.0f %12.3f %10s\n", name.c_str(),
                  static_cast<double>(input.bytes) / 1e6, perRecord, vs);
    }
  }

  if (!bench::heapCounting()) {
    std::printf("\nHeap not counted in this build (a sanitizer owns malloc).\n");
    return;
  }
  std::printf("\nHeap peak above the mapping (target: reading below 4096 KiB at every size;\n");
  std::printf("writing within the largest record + 8 KiB a field + a constant)\n");
  const auto heap = [&](const std::string& name) {
    const RatioReporter::Result* r = results.find(name);
    if (r != nullptr) std::printf("%-24s %10.0f KiB\n", name.c_str(), r->heapKiB);
  };
  heap("read/tamsel");
  heap("read/layers");
  heap("read/batch");
  for (const auto& [factor, input] : scaled) {
    heap("scale/tamsel/" + std::to_string(factor) + "x");
    heap("scale/layers/" + std::to_string(factor) + "x");
  }
  if (const RatioReporter::Result* w = results.find("write/ISO8211Writer")) {
    const double recordPart =
        (static_cast<double>(base.walk.maxRecordLength) + 8192.0 * base.walk.maxFieldsPerRecord) /
        1024.0;
    std::printf(
        "%-24s %10.0f KiB: largest record %u B + %u fields x 8 KiB = %.0f KiB, "
        "constant %.0f KiB\n",
        "write/ISO8211Writer", w->heapKiB, base.walk.maxRecordLength, base.walk.maxFieldsPerRecord,
        recordPart, w->heapKiB - recordPart);
  }
}

bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> bx(1 << 20);
  std::vector<char> by(1 << 20);
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of different benchmarks interleaved at random, so that a busy spell of the
  // machine falls on a benchmark and its floor alike; the ratios take the fastest of each.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return startsWith(a, "--benchmark_enable_random_interleaving");
      })) {
    args.insert(args.begin() + 1, interleave.data());
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  Options options;
  const char* tmp = std::getenv("TMPDIR");
  options.dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/iso8211-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (startsWith(arg, "--size-mb=")) {
      options.sizeMiB = std::strtoull(arg.c_str() + 10, nullptr, 10);
    } else if (startsWith(arg, "--dir=")) {
      options.dir = arg.substr(6);
    } else if (startsWith(arg, "--reps=")) {
      options.reps = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg == "--no-scale") {
      options.scale = false;
    } else if (startsWith(arg, "--once=")) {
      options.once = arg.substr(7);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--size-mb=N] [--dir=DIR] [--reps=N] [--no-scale] "
                   "[--once=NAME] [benchmark flags]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.sizeMiB == 0) options.sizeMiB = 1;
  std::filesystem::create_directories(options.dir);

  const Input base = prepareInput(options.dir, options.sizeMiB * kMiB, options.once.empty());
  const std::string copyPath = options.dir + "/copy.000";
  const std::string writePath = options.dir + "/written.000";
  const std::string cpPath = options.dir + "/cp.000";
  const std::string facadeCopyPath = options.dir + "/facade-copy.000";
  if (!options.once.empty()) {
    if (options.once == "read/floor_memchr") {
      bench::countUnitTerminators(base.path);
    } else if (options.once == "read/tamsel") {
      bench::walkTamsel(base.path);
    } else if (options.once == "read/tamsel_format_string") {
      bench::walkTamselByFormatString(base.path);
    } else if (options.once == "read/layers") {
      bench::walkLayers(base.path);
    } else if (options.once == "read/handwritten") {
      bench::walkHandwritten(base.path);
    } else if (options.once == "read/handwritten_host") {
      bench::walkHandwritten(base.path, true);
    } else if (options.once == "read/batch") {
      bench::walkBatch(base.path);
    } else if (options.once == "write/floor_copy") {
      bench::copyThroughMapping(base.path, copyPath);
    } else if (options.once == "write/ISO8211Writer") {
      bench::writeS57Like(writePath, base.target);
    } else if (options.once == "copy/floor_cp") {
      bench::copyLikeCp(base.path, cpPath);
    } else if (options.once == "copy/facades") {
      bench::copyThroughFacades(base.path, facadeCopyPath);
    } else if (options.once == "seek/tamsel") {
      bench::SeekWalk(base.path, kLookups, 19).run();
    } else {
      std::fprintf(stderr, "--once takes a read/, write/, copy/ or seek/ benchmark name\n");
      return 2;
    }
    return 0;
  }
  std::vector<std::pair<int, Input>> scaled;
  if (options.scale) {
    for (int factor : {4, 16}) {
      if (options.sizeMiB * kMiB * factor > kMaxFileBytes) {
        std::fprintf(stderr, "skipping %dx: over the 4 GiB file size\n", factor);
        continue;
      }
      scaled.emplace_back(factor, prepareInput(options.dir, options.sizeMiB * kMiB * factor));
    }
  }

  // Both walks must read the same values before either is timed.
  const bench::WalkResult facade = bench::walkTamsel(base.path);
  if (facade.checksum != base.walk.checksum || facade.subfields != base.walk.subfields) {
    std::fprintf(stderr, "the facade and the layers below it read different values\n");
    return 1;
  }
  const bench::WalkResult byFormat = bench::walkTamselByFormatString(base.path);
  if (byFormat.checksum != base.walk.checksum || byFormat.subfields != base.walk.subfields) {
    std::fprintf(stderr, "getters picked from getFormatString read different values\n");
    return 1;
  }
  const bench::WalkResult handwritten = bench::walkHandwritten(base.path);
  const bench::WalkResult handwrittenHost = bench::walkHandwritten(base.path, true);
  if (handwritten.checksum != base.walk.checksum || handwritten.subfields != base.walk.subfields ||
      handwrittenHost.checksum != base.walk.checksum) {
    std::fprintf(stderr, "the hand-written walk reads different values from the library\n");
    return 1;
  }
  const bench::BatchResult batch = bench::walkBatch(base.path);
  if (batch.values < base.walk.subfields) {
    std::fprintf(stderr, "the batch walk holds fewer values than the file's subfields\n");
    return 1;
  }
  std::printf("input %s: %llu bytes, %llu records, %llu fields, %llu subfields\n",
              base.path.c_str(), static_cast<unsigned long long>(base.bytes),
              static_cast<unsigned long long>(base.walk.records),
              static_cast<unsigned long long>(base.walk.fields),
              static_cast<unsigned long long>(base.walk.subfields));

  registerBenchmark("read/floor_memchr", options, base,
                    [&base] { benchmark::DoNotOptimize(bench::countUnitTerminators(base.path)); });
  registerBenchmark("read/tamsel", options, base,
                    [&base] { benchmark::DoNotOptimize(bench::walkTamsel(base.path).checksum); });
  registerBenchmark("read/tamsel_format_string", options, base, [&base] {
    benchmark::DoNotOptimize(bench::walkTamselByFormatString(base.path).checksum);
  });
  registerBenchmark("read/layers", options, base,
                    [&base] { benchmark::DoNotOptimize(bench::walkLayers(base.path).checksum); });
  registerBenchmark("read/handwritten", options, base, [&base] {
    benchmark::DoNotOptimize(bench::walkHandwritten(base.path).checksum);
  });
  registerBenchmark("read/handwritten_host", options, base, [&base] {
    benchmark::DoNotOptimize(bench::walkHandwritten(base.path, true).checksum);
  });
  registerBenchmark("read/batch", options, base,
                    [&base] { benchmark::DoNotOptimize(bench::walkBatch(base.path).checksum); });
  registerBenchmark("write/floor_copy", options, base,
                    [&base, copyPath] { bench::copyThroughMapping(base.path, copyPath); });
  registerBenchmark("write/ISO8211Writer", options, base, [&base, writePath] {
    benchmark::DoNotOptimize(bench::writeS57Like(writePath, base.target).bytes);
  });
  registerBenchmark("copy/floor_cp", options, base,
                    [&base, cpPath] { bench::copyLikeCp(base.path, cpPath); });
  registerBenchmark("copy/facades", options, base, [&base, facadeCopyPath] {
    benchmark::DoNotOptimize(bench::copyThroughFacades(base.path, facadeCopyPath));
  });
  for (const auto& [factor, input] : scaled) {
    const std::string suffix = "/" + std::to_string(factor) + "x";
    const Input* in = &input;
    registerBenchmark("scale/floor_memchr" + suffix, options, input,
                      [in] { benchmark::DoNotOptimize(bench::countUnitTerminators(in->path)); });
    registerBenchmark("scale/tamsel" + suffix, options, input,
                      [in] { benchmark::DoNotOptimize(bench::walkTamsel(in->path).checksum); });
    registerBenchmark("scale/layers" + suffix, options, input,
                      [in] { benchmark::DoNotOptimize(bench::walkLayers(in->path).checksum); });
  }

  // The same records' worth of look-ups in the 1x input and in the largest: a seek costs
  // the record it reads, not the file.
  std::vector<std::pair<std::string, std::unique_ptr<bench::SeekWalk>>> seeks;
  seeks.emplace_back("seek/tamsel/1x", std::make_unique<bench::SeekWalk>(base.path, kLookups, 19));
  if (!scaled.empty()) {
    const auto& [factor, input] = scaled.back();
    seeks.emplace_back("seek/tamsel/" + std::to_string(factor) + "x",
                       std::make_unique<bench::SeekWalk>(input.path, kLookups, 19));
  }
  for (auto& [name, walk] : seeks)
    registerSeekBenchmark(name, options, *walk);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter, base, scaled);
  int status = 0;
  if (fileBytes(writePath) != 0) {
    // The writer benchmark wrote the input's content again: it must be the same bytes.
    const bool same = sameBytes(writePath, base.path);
    std::printf("\nThe file the writer benchmark wrote %s the input byte for byte.\n",
                same ? "matches" : "DIFFERS FROM");
    if (!same) status = 1;
  }
  if (fileBytes(facadeCopyPath) != 0) {
    const bool same = sameBytes(facadeCopyPath, base.path);
    std::printf("The copy through the facades %s the input byte for byte.\n",
                same ? "matches" : "DIFFERS FROM");
    if (!same) status = 1;
  }
  std::filesystem::remove(copyPath);
  std::filesystem::remove(writePath);
  std::filesystem::remove(cpPath);
  std::filesystem::remove(facadeCopyPath);
  return status;
}
