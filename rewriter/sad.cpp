#include "rewriter/sad.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "platform/replace_file.h"
#include "platform/system_copy.h"
#include "rewriter/fatal_error.h"

namespace {

// Large runs are copied through a buffer of this size, so that memory does
// not grow with the file being inserted.
constexpr std::uint32_t CopyBlock = 1u << 20;

// Runs from this size on go from file to file inside the system, in steps
// of the second size after each of which progress is told. Not when the
// output is summed for its checksum: the sum must read every byte, and a
// read into a buffer followed by a copy inside the system measured slower
// than the read and a write of that buffer (and a view of the file slower
// still where mapping is costly, as in virtual machines).
constexpr std::uint32_t SystemCopyMinimum = 1u << 16;
constexpr std::uint32_t SystemCopyStep = 8u << 20;

thread_local TWriteProgress writeProgress;

}  // namespace

TWriteProgress SetWriteProgress(TWriteProgress observer) {
  std::swap(writeProgress, observer);
  return observer;
}

TSad::TSad(std::string name, std::uint32_t offset) : Name(std::move(name)), Offset(offset) {}

TSad TSad::Memory(std::uint8_t* block) {
  TSad location;
  location.Base = block;
  location.Data = block;
  return location;
}

TSad TSad::operator+(std::uint32_t n) const {
  TSad moved = *this;
  moved.Offset = Offset + n;
  moved.Data = Base != nullptr ? Base + moved.Offset : nullptr;
  return moved;
}

TSad TSad::operator-(std::uint32_t n) const {
  TSad moved = *this;
  moved.Offset = Offset - n;
  moved.Data = Base != nullptr ? Base + moved.Offset : nullptr;
  return moved;
}

void TSad::Rebase(const TSad& from, std::uint8_t* block) {
  const bool sameBlock = from.Base != nullptr && from.Base == Base;
  const bool sameFile = from.Base == nullptr && Base == nullptr && from.Name == Name;
  if (!sameBlock && !sameFile) return;
  Name.clear();
  Base = block;
  Loaded = true;
  Data = block + Offset;
}

TOpenFiles::~TOpenFiles() {
  for (auto& entry : Files) std::fclose(entry.second);
  Files.clear();
}

std::FILE* TOpenFiles::Open(const std::string& name) {
  auto found = Files.find(name);
  if (found != Files.end()) return found->second;
  std::FILE* stream = OpenFileStream(name, "rb");
  if (stream == nullptr) FatalError("Cannot open " + name);
  Files.emplace(name, stream);
  return stream;
}

void TOpenFiles::ReadAt(const std::string& name, std::uint32_t offset, void* dest, std::uint32_t size) {
  std::FILE* stream = Open(name);
  if (size == 0) return;
  // Positions are below 2 GiB (files are measured and refused beyond), so
  // they fit the long of every platform's fseek.
  if (offset > MaximumOffset || std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(dest, 1, size, stream) != size) {
    FatalError("Cannot read " + std::to_string(size) + " bytes at offset " + std::to_string(offset) + " of " +
               name + ": the file is shorter");
  }
}

void TSadReader::Read(void* dest, const TSad& from, std::uint32_t size) {
  if (from.Data != nullptr) {
    std::memcpy(dest, from.Data, size);
    return;
  }
  OpenFiles.ReadAt(from.Name, from.Offset, dest, size);
}

TSadWriter::TSadWriter(const TSad& to) {
  if (to.Data != nullptr) {
    Cursor = to.Data;
    Start = to.Data;
    return;
  }
  OutName = to.Name;
  std::string why;
  OutFile = CreateNewFileStream(to.Name, why);
  if (OutFile == nullptr) FatalError("Cannot create " + to.Name + ": " + why);
  RegisterPartialOutput(&OutFile, OutName);
}

TSadWriter::~TSadWriter() {
  if (OutFile != nullptr) {
    std::fclose(OutFile);
    ForgetPartialOutput(&OutFile);
  }
}

std::FILE* TSadWriter::OpenInput(const std::string& name) { return OpenFiles.Open(name); }

void TSadWriter::Reserve(std::uint32_t size) {
  if (size <= ScratchSize) return;
  Scratch.reset();
  Scratch.reset(new std::uint8_t[static_cast<std::size_t>(size) * 2]);
  ScratchSize = size * 2;
}

void TSadWriter::Copy(const TSad& from, std::uint32_t size) {
  if (from.Data != nullptr) {
    Emit(from.Data, size);
    return;
  }
  std::FILE* input = OpenInput(from.Name);
  std::uint32_t done = 0;
  if (OutFile != nullptr && !SumWords && size >= SystemCopyMinimum && !Patched(Total, size)) {
    done = CopyRunInsideSystem(input, from, size);
  }
  while (done < size) {
    const std::uint32_t block = std::min(size - done, CopyBlock);
    Reserve(block);
    OpenFiles.ReadAt(from.Name, from.Offset + done, Scratch.get(), block);
    Emit(Scratch.get(), block);
    done += block;
    if (writeProgress && OutFile != nullptr) writeProgress(Total);
  }
}

std::uint32_t TSadWriter::CopyRunInsideSystem(std::FILE* input, const TSad& from, std::uint32_t size) {
  if (std::fflush(OutFile) != 0) FatalError("Cannot write " + OutName + ": the disk may be full");
  std::uint32_t done = 0;
  while (done < size) {
    const std::uint32_t step = std::min(size - done, SystemCopyStep);
    const std::uint32_t copied = CopyInsideSystem(input, from.Offset + done, OutFile, Total, step);
    Total += copied;
    done += copied;
    if (copied == 0) break;
    if (writeProgress) writeProgress(Total);
    if (copied < step) break;
  }
  // The stream writes on where the system's copy ended.
  if (done > 0 && std::fseek(OutFile, static_cast<long>(Total), SEEK_SET) != 0) {
    FatalError("Cannot write " + OutName);
  }
  return done;
}

bool TSadWriter::Patched(std::uint32_t begin, std::uint32_t size) const {
  const std::uint32_t end = begin + size;
  for (const Patch& patch : Patches) {
    if (patch.Offset < end && patch.Offset + 4 > begin) return true;
  }
  return false;
}

void TSadWriter::Align(std::uint32_t alignment) { Zeros(AlignPadding(Total, alignment)); }

void TSadWriter::Zeros(std::uint32_t count) {
  static const std::uint8_t zeros[4096] = {};
  while (count > 0) {
    const std::uint32_t block = std::min<std::uint32_t>(count, sizeof zeros);
    Emit(zeros, block);
    count -= block;
  }
}

void TSadWriter::AddPatch(std::uint32_t outputOffset, std::uint32_t value) {
  Patch patch{outputOffset, {}};
  little_endian::put32(patch.Bytes, value);
  Patches.push_back(patch);
}

void TSadWriter::Emit(const std::uint8_t* bytes, std::uint32_t size) {
  const std::uint32_t begin = Total;
  if (!Patched(begin, size)) {
    Store(bytes, size);
    return;
  }
  // Rare: a header field of moved data lies in this run. Patch a copy.
  std::uint32_t done = 0;
  std::uint8_t copy[4096];
  while (done < size) {
    const std::uint32_t block = std::min<std::uint32_t>(size - done, sizeof copy);
    std::memcpy(copy, bytes + done, block);
    const std::uint32_t at = begin + done;
    for (const Patch& patch : Patches) {
      for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t where = patch.Offset + i;
        if (where >= at && where < at + block) copy[where - at] = patch.Bytes[i];
      }
    }
    Store(copy, block);
    done += block;
  }
}

void TSadWriter::Store(const std::uint8_t* bytes, std::uint32_t size) {
  if (SumWords) SumWordsOf(bytes, size, Total);
  if (Cursor != nullptr) {
    std::memcpy(Cursor, bytes, size);
    Cursor += size;
  } else if (size > 0 && std::fwrite(bytes, 1, size, OutFile) != size) {
    FatalError("Cannot write " + OutName + ": the disk may be full");
  }
  Total += size;
}

void TSadWriter::SumWordsOf(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t position) {
  std::uint32_t i = 0;
  if ((position & 1) != 0 && size > 0) {
    WordSum += static_cast<std::uint64_t>(bytes[0]) << 8;
    i = 1;
  }
  // Eight bytes at a time: the even bytes (low halves of the words) and the
  // odd ones add up in four 16-bit lanes each, folded before a lane can
  // overflow (256 additions of at most 255).
  constexpr std::uint64_t lanes = 0x00FF00FF00FF00FFull;
  auto fold = [](std::uint64_t v) { return (v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48); };
  while (size - i >= 8) {
    std::uint64_t even = 0, odd = 0;
    for (int round = 0; round < 256 && size - i >= 8; ++round, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      even += word & lanes;
      odd += (word >> 8) & lanes;
    }
    WordSum += fold(even) + (fold(odd) << 8);
  }
  for (; i + 1 < size; i += 2) WordSum += little_endian::get16(bytes + i);
  if (i < size) WordSum += bytes[i];
}

std::uint32_t TSadWriter::Checksum() const {
  std::uint64_t sum = WordSum;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum) + Total;
}

void TSadWriter::Overwrite(std::uint32_t outputOffset, std::uint32_t value) {
  std::uint8_t bytes[4];
  little_endian::put32(bytes, value);
  if (Start != nullptr) {
    std::memcpy(Start + outputOffset, bytes, 4);
    return;
  }
  if (std::fseek(OutFile, static_cast<long>(outputOffset), SEEK_SET) != 0 || std::fwrite(bytes, 1, 4, OutFile) != 4 ||
      std::fseek(OutFile, 0, SEEK_END) != 0) {
    FatalError("Cannot write " + OutName);
  }
}

void TSadWriter::Finish() {
  if (OutFile == nullptr) return;
  const bool flushed = std::fflush(OutFile) == 0 && !std::ferror(OutFile);
  const int closed = std::fclose(OutFile);
  OutFile = nullptr;
  if (!flushed || closed != 0) FatalError("Cannot write " + OutName + ": the disk may be full");
  ForgetPartialOutput(&OutFile);
  if (writeProgress) writeProgress(Total);
}
