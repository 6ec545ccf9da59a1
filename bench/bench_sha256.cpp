// SHA-256 throughput: the updater hashes every downloaded archive and every
// installed file (a 200 MB install should take about a second). Reports bytes
// per second for one core, in memory and through the file reader.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/update.h"
#include "launcher/update_sha256.h"

namespace {

std::vector<uint8_t> noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

void BM_Sha256Memory(benchmark::State& state) {
    const auto bytes = noise(size_t(state.range(0)));
    uint8_t sink = 0;
    for (auto _ : state) {
        launcher::Sha256 sha;
        sha.update(bytes.data(), bytes.size());
        sink ^= sha.finish()[0];
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Memory)->Arg(64 << 10)->Arg(16 << 20);

// The portable rounds alone, for processors without SHA extensions.
void BM_Sha256Portable(benchmark::State& state) {
    const bool saved = launcher::Sha256::accelerated;
    launcher::Sha256::accelerated = false;
    BM_Sha256Memory(state);
    launcher::Sha256::accelerated = saved;
}
BENCHMARK(BM_Sha256Portable)->Arg(16 << 20);

// A 16 MiB file in the page cache, hashed through the 64 KiB reader.
void BM_Sha256File(benchmark::State& state) {
    const auto bytes = noise(16 << 20);
    const auto file = std::filesystem::temp_directory_path() / ("bench-sha256-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    size_t length = 0;
    for (auto _ : state) length += launcher::Updater::sha256_of_file(file).size();
    std::filesystem::remove(file);
    if (length != 64 * size_t(state.iterations())) state.SkipWithError("the file could not be read");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond);

}  // namespace
