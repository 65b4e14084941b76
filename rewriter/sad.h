// References to runs of bytes in files or memory blocks, and the reader and
// writer that fetch and append the bytes they point at. Bytes stay in their
// files until they are needed; every input file is opened once per reader or
// writer and kept open for later seeks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The first byte of a run, in the file `Name` at `Offset`, or in the memory
// block `Base` at `Offset` (then `Data` = `Base` + `Offset`). Arithmetic on
// the offset wraps modulo 2^32; only the position finally read must be valid.
struct TSad {
  std::string Name;
  std::uint8_t* Base = nullptr;
  std::uint32_t Offset = 0;
  bool Loaded = false;
  std::uint8_t* Data = nullptr;

  TSad() = default;
  TSad(std::string name, std::uint32_t offset);
  // A memory location over a caller's block, at offset 0.
  static TSad Memory(std::uint8_t* block);

  TSad operator+(std::uint32_t n) const;
  TSad operator-(std::uint32_t n) const;

  // Moves this location onto `block` when `from` lies in the same file or
  // the same memory block (names compared exactly); see TChunk::Rebase.
  void Rebase(const TSad& from, std::uint8_t* block);
};

// Input streams by file name, shared by the reader and the writer. A file
// that cannot be opened stops the conversion with a message naming it.
// Offsets past this are never read: files are measured and refused beyond.
constexpr std::uint32_t MaximumOffset = 0x7FFFFFFF;

// The number of bytes to add to `value` to reach a multiple of `alignment`.
inline std::uint32_t AlignPadding(std::uint64_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((alignment - value % alignment) % alignment);
}
// `value` rounded up to a multiple of `alignment`, in 64 bits so that a
// layout can see it pass a 32-bit limit.
inline std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  return value + AlignPadding(value, alignment);
}

class TOpenFiles {
 public:
  TOpenFiles() = default;
  TOpenFiles(const TOpenFiles&) = delete;
  TOpenFiles& operator=(const TOpenFiles&) = delete;
  ~TOpenFiles();

  std::FILE* Open(const std::string& name);
  // Reads exactly `size` bytes at `offset` of the file, or stops the
  // conversion: a short read is never taken for data.
  void ReadAt(const std::string& name, std::uint32_t offset, void* dest, std::uint32_t size);
  std::size_t Count() const { return Files.size(); }

 private:
  std::map<std::string, std::FILE*> Files;
};

class TSadReader {
 public:
  void Read(void* dest, const TSad& from, std::uint32_t size);
  TOpenFiles OpenFiles;
};

// Told, on this thread, of the bytes every file writer has written so far,
// after each block of a long copy and once its file is complete: a builder
// shows a long conversion's progress with it. Empty: nobody is told.
using TWriteProgress = std::function<void(std::uint32_t written)>;
// Sets the observer of this thread until the returned one is set back.
TWriteProgress SetWriteProgress(TWriteProgress observer);

class TSadWriter {
 public:
  // Memory mode when `to.Data` is set, else file mode over `to.Name`, a
  // new file (CreateNewFileStream: a plain file or a link in its place is
  // removed, never written through), written from its first byte.
  explicit TSadWriter(const TSad& to);
  TSadWriter(const TSadWriter&) = delete;
  TSadWriter& operator=(const TSadWriter&) = delete;
  ~TSadWriter();

  void Copy(const TSad& from, std::uint32_t size);
  void Align(std::uint32_t alignment);
  void Reserve(std::uint32_t size);
  std::FILE* OpenInput(const std::string& name);

  // Appends `count` zero bytes.
  void Zeros(std::uint32_t count);
  // Bytes the output must hold at an absolute output offset in place of
  // what is copied there (file offsets in headers of moved data). Must be
  // added before the bytes at that offset are written.
  void AddPatch(std::uint32_t outputOffset, std::uint32_t value);
  // Starts summing what is written, for Checksum; call before the first byte.
  void EnableChecksum() { SumWords = true; }
  // The standard PE checksum of everything written so far (its CheckSum
  // field written as zero): the folded 16-bit word sum plus the length.
  std::uint32_t Checksum() const;
  // Writes four bytes at an offset already written (file or memory mode).
  void Overwrite(std::uint32_t outputOffset, std::uint32_t value);
  // File mode: flushes and closes the output, stopping the conversion when
  // the data could not all be written. Memory mode: nothing.
  void Finish();

  std::uint32_t Total = 0;
  std::FILE* OutFile = nullptr;
  std::uint8_t* Cursor = nullptr;
  std::unique_ptr<std::uint8_t[]> Scratch;
  std::uint32_t ScratchSize = 0;
  TOpenFiles OpenFiles;

 private:
  struct Patch {
    std::uint32_t Offset;
    std::uint8_t Bytes[4];
  };
  void Emit(const std::uint8_t* bytes, std::uint32_t size);
  void Store(const std::uint8_t* bytes, std::uint32_t size);
  // `position`: the output offset of `bytes`, whose parity says which half
  // of a word the first byte is.
  void SumWordsOf(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t position);
  bool Patched(std::uint32_t begin, std::uint32_t size) const;
  // File mode, not summed: copies what it can of the run inside the system
  // and returns how much.
  std::uint32_t CopyRunInsideSystem(std::FILE* input, const TSad& from, std::uint32_t size);

  std::string OutName;
  std::uint8_t* Start = nullptr;
  std::vector<Patch> Patches;
  // Sum of the 16-bit little-endian words of the output.
  bool SumWords = false;
  std::uint64_t WordSum = 0;
};
