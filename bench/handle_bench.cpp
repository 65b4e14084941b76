// Micro-benchmarks of the archive handles over archives built in memory:
// how fast testItem reads (inflates and checks) entry data, and how the
// lookups by index and by name scale with the number of entries.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/zip_archive.h"

namespace {

// Writes a single-disk zip archive into memory, entry by entry.
class ArchiveBuilder {
 public:
  // Grows two buffers side by side: the local header, name and data go to `bytes_`, the matching
  // directory record to `central_`, and `finish` joins them. Both headers must state the same
  // method, CRC, sizes and name, since a reader checks one against the other.
  void add(const std::string& name, const std::vector<std::uint8_t>& data, bool deflated) {
    // The CRC covers the plain bytes, so it is taken from `data` and not from the deflated form.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
    const std::vector<std::uint8_t> stored = deflated ? deflateRaw(data) : data;
    const std::uint16_t method = deflated ? 8 : 0;
    // Must be taken before the local header is appended: it is the position of that header, which
    // the central record repeats below.
    const auto localOffset = static_cast<std::uint32_t>(bytes_.size());

    put32(bytes_, 0x04034b50);
    putCommon(bytes_, method, crc, stored.size(), data.size(), name.size());
    put16(bytes_, 0);  // extra field length
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.insert(bytes_.end(), stored.begin(), stored.end());

    put32(central_, 0x02014b50);
    put16(central_, 0x031e);  // made by: Unix, 3.0
    putCommon(central_, method, crc, stored.size(), data.size(), name.size());
    put16(central_, 0);  // extra field length
    put16(central_, 0);  // comment length
    put16(central_, 0);  // disk number
    put16(central_, 0);  // internal attributes
    // The high half holds the Unix mode, here a regular file with rw-r--r--, which goes with the
    // Unix host given in the made-by field.
    put32(central_, 0100644u << 16);
    put32(central_, localOffset);
    central_.insert(central_.end(), name.begin(), name.end());
    ++count_;
  }

  // Works on a copy of the entries, so the builder is left unchanged. The directory's offset is
  // simply the size of everything before it, because the archive starts at byte 0.
  std::vector<std::uint8_t> finish() {
    std::vector<std::uint8_t> archive = bytes_;
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    archive.insert(archive.end(), central_.begin(), central_.end());
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // A 16-bit field, written once for this disk and once for the whole archive. Counts must stay
    // below 65535: all ones sends a reader to Zip64 records, which are not written here.
    put16(archive, static_cast<std::uint16_t>(count_));
    put16(archive, static_cast<std::uint16_t>(count_));
    put32(archive, static_cast<std::uint32_t>(central_.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
  }

 private:
  static void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Low half first, and low byte first within it: 0x04034b50 comes out as the bytes 50 4B 03 04.
  static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  }
  // The fields local headers and central records share, from the version
  // needed to the name length.
  static void putCommon(std::vector<std::uint8_t>& out, std::uint16_t method, std::uint32_t crc,
                        std::size_t compressed, std::size_t size, std::size_t nameLength) {
    put16(out, 20);
    // With no data descriptor flag the header itself must hold the CRC and sizes, which is
    // possible because `add` compresses the data before it writes the header.
    put16(out, 0);  // flags
    put16(out, method);
    // Date in the high half, time in the low one. 0x52CF splits into 41, 6, 15 (years count from
    // 1980), and 0x63D4 into 12, 30, 20 (seconds count in twos, hence 40).
    put32(out, (0x52CF << 16) | 0x63D4);  // 2021-06-15 12:30:40
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(compressed));
    put32(out, static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(nameLength));
  }
  static std::vector<std::uint8_t> deflateRaw(const std::vector<std::uint8_t>& data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form zip's method 8 stores.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // Room for the worst case, so that a single `deflate` call with Z_FINISH can reach the end of
    // the stream.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> central_;
  std::uint32_t count_ = 0;
};

// Log-like text; deflate shrinks it about 3:1.
std::vector<std::uint8_t> logText(std::size_t size, unsigned seed) {
  static const char* const levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
  static const char* const words[] = {"request", "served", "cache", "miss", "user", "session",
                                      "opened", "closed", "timeout", "retry", "upstream", "ok"};
  // A fixed seed gives the same text on every run of one build, so timings compare like with like.
  std::mt19937 random(seed);
  auto below = [&random](unsigned limit) { return static_cast<unsigned>(random() % limit); };
  std::string text;
  // The loop overshoots `size` by less than one line, so the extra 200 bytes avoid a reallocation.
  text.reserve(size + 200);
  char line[200];
  while (text.size() < size) {
    // The longest line these fields can form is under 80 characters, so nothing is cut and the
    // returned length is what the buffer really holds.
    const int length = std::snprintf(
        line, sizeof line, "2024-03-%02u %02u:%02u:%02u.%03u %-5s [%08x] %s %s %s id=%u\n",
        1 + below(28), below(24), below(60), below(60), below(1000), levels[below(4)],
        static_cast<unsigned>(random()), words[below(12)], words[below(12)], words[below(12)],
        below(100000));
    text.append(line, static_cast<std::size_t>(length));
  }
  // Cuts the last line wherever `size` falls, to give exactly the length asked for.
  text.resize(size);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Ties the handle to a scope. Each benchmark declares the archive's bytes before it, so the handle
// is closed while they still exist.
struct OpenArchive {
  explicit OpenArchive(const std::vector<std::uint8_t>& bytes) {
    ZipResult result;
    handle = openArchive(bytes.data(), static_cast<std::uint32_t>(bytes.size()), result);
    if (handle == nullptr) throw std::runtime_error("openArchive failed");
  }
  ~OpenArchive() { closeArchive(handle); }
  TZipArchive* handle;
};

// The argument counts MiB: 16 << 20 is 16,777,216 plain bytes. Building and opening happen before
// the timed loop.
void testOneEntry(benchmark::State& state, bool deflated) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  ArchiveBuilder builder;
  builder.add("big.log", logText(size, 1), deflated);
  const std::vector<std::uint8_t> bytes = builder.finish();
  OpenArchive archive(bytes);
  for (auto _ : state) {
    if (testItem(archive.handle, 0) != resultOk) state.SkipWithError("testItem failed");
  }
  // Throughput counts the bytes the entry holds once read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  // Plain size over the whole archive, headers included, so the stored variant comes out just
  // below 1.
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(bytes.size());
}

void BM_TestItemDeflated(benchmark::State& state) { testOneEntry(state, true); }
void BM_TestItemStored(benchmark::State& state) { testOneEntry(state, false); }
BENCHMARK(BM_TestItemDeflated)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestItemStored)->Arg(16)->Unit(benchmark::kMillisecond);

// Entry 401, for example, is folder002/file00401.txt with 300 bytes of text, as 401 % 7 is 2.
// Sizes run from 200 to 500 bytes, and the index is also the seed.
std::vector<std::uint8_t> manySmallEntries(std::int64_t count) {
  ArchiveBuilder builder;
  for (std::int64_t i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "folder%03lld/file%05lld.txt", static_cast<long long>(i / 200),
                  static_cast<long long>(i));
    builder.add(name, logText(200 + static_cast<std::size_t>(i % 7) * 50, static_cast<unsigned>(i)), true);
  }
  return builder.finish();
}

// Every entry's item, in directory order, as a listing or an extraction
// asks for them.
void BM_GetItemForward(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = manySmallEntries(state.range(0));
  OpenArchive archive(bytes);
  TZipItem item;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < state.range(0); ++i) {
      if (getItem(archive.handle, i, item) != resultOk) state.SkipWithError("getItem failed");
    }
    benchmark::DoNotOptimize(item);
  }
  // One iteration fetches the whole directory, so the rate reported is per `getItem` call.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetItemForward)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same in reverse order: the cursor only walks forward, so each step
// back starts again from the first entry (quadratic in the count).
void BM_GetItemBackward(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = manySmallEntries(state.range(0));
  OpenArchive archive(bytes);
  TZipItem item;
  for (auto _ : state) {
    // The test comes before the decrement, so the body sees the count minus one down to 0.
    for (std::int32_t i = static_cast<std::int32_t>(state.range(0)); i-- > 0;) {
      if (getItem(archive.handle, i, item) != resultOk) state.SkipWithError("getItem failed");
    }
    benchmark::DoNotOptimize(item);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
// Doubling counts make the growth visible: reaching entry i from the first takes i steps, 124,750
// in all for 500 entries and 499,500 for 1000, about four times as many.
BENCHMARK(BM_GetItemBackward)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

// A lookup by name of the last entry, which scans the whole directory.
void BM_FindItemLast(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = manySmallEntries(state.range(0));
  OpenArchive archive(bytes);
  char last[64];
  // Must format the name just as `manySmallEntries` does. For 20000 entries it is
  // folder099/file19999.txt.
  std::snprintf(last, sizeof last, "folder%03lld/file%05lld.txt",
                static_cast<long long>((state.range(0) - 1) / 200), static_cast<long long>(state.range(0) - 1));
  for (auto _ : state) {
    std::int32_t index = -1;
    // Both ways of comparing names are timed together, hence the two items per iteration counted
    // below.
    for (const bool ignoreCase : {false, true}) {
      if (findItem(archive.handle, last, ignoreCase, &index, nullptr) != resultOk ||
          index != state.range(0) - 1) {
        state.SkipWithError("findItem did not find the last entry");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FindItemLast)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines the program's `main`, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
