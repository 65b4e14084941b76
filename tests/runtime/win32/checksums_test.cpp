// The engine's CRC-32 against zlib's, and its tables made while several
// threads ask for their first CRC at the same moment, as the extraction
// workers do when they start.
#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/checksums.h"

namespace {

std::vector<unsigned char> sampleBytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t state = 0x12345678;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

TEST(EngineCrc32, EqualsZlibsOverLengthsAndSplits) {
  const auto bytes = sampleBytes(4099);
  for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 255u, 4096u, 4099u}) {
    const auto expected = static_cast<std::uint32_t>(crc32(0, bytes.data(), length));
    EXPECT_EQ(expected, runtime::crc32Update(0, bytes.data(), length)) << length << " bytes";
    // Continued over two calls, as an entry is read block by block.
    const std::uint32_t half = length / 2;
    const std::uint32_t first = runtime::crc32Update(0, bytes.data(), half);
    EXPECT_EQ(expected, runtime::crc32Update(first, bytes.data() + half, length - half)) << length << " bytes";
  }
  const unsigned char check[] = "123456789";
  EXPECT_EQ(0xCBF43926u, runtime::crc32Update(0, check, 9));
}

struct Race {
  runtime::CrcTables* tables = nullptr;
  const std::vector<unsigned char>* bytes = nullptr;
  std::atomic<int> waiting{0};
  std::atomic<bool> go{false};
  std::uint32_t results[4] = {};
};

struct RaceThread {
  Race* race;
  int number;
};

DWORD WINAPI firstCrc(void* argument) {
  auto* self = static_cast<RaceThread*>(argument);
  Race& race = *self->race;
  race.waiting.fetch_add(1);
  // Yielding, not spinning: the i386 machine has one processor.
  while (!race.go.load()) SwitchToThread();
  race.results[self->number] = runtime::crc32Update(*race.tables, 0, race.bytes->data(), static_cast<std::uint32_t>(race.bytes->size()));
  return 0;
}

// Before its tables were made under a one-time initialisation, a thread
// that came while another was still filling them computed with half-made
// tables: a good entry failed its CRC check in a parallel extraction.
TEST(EngineCrc32, FirstUseFromSeveralThreadsAtOnceGivesTheRightCrc) {
  const auto bytes = sampleBytes(4096);
  const auto expected = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  const int threads = 4;
  int wrong = 0;
  const int trials = 500;
  for (int trial = 0; trial < trials; ++trial) {
    // Fresh, zeroed tables each time: the first use is what is raced.
    auto tables = std::make_unique<runtime::CrcTables>();
    Race race;
    race.tables = tables.get();
    race.bytes = &bytes;
    RaceThread starts[threads];
    HANDLE handles[threads];
    for (int i = 0; i < threads; ++i) {
      starts[i] = {&race, i};
      handles[i] = CreateThread(nullptr, 0, firstCrc, &starts[i], 0, nullptr);
      ASSERT_NE(nullptr, handles[i]);
    }
    while (race.waiting.load() < threads) SwitchToThread();
    race.go.store(true);
    WaitForMultipleObjects(threads, handles, TRUE, INFINITE);
    for (int i = 0; i < threads; ++i) {
      CloseHandle(handles[i]);
      if (race.results[i] != expected) ++wrong;
    }
  }
  EXPECT_EQ(0, wrong) << "wrong CRCs in " << trials << " trials of " << threads << " threads";
}

}  // namespace
