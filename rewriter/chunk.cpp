#include "rewriter/chunk.h"

#include <cstring>

#include "rewriter/fatal_error.h"

TChunk::TChunk(const TSad& source, std::uint32_t size) : Source(source), Size(size) {}

// A block has one owner: a copy of a loaded chunk copies the block, and a
// source that pointed into the original's block points into the copy's
// (resources are held by value and copied when the list is sorted).
TChunk::TChunk(const TChunk& other) : Source(other.Source), Size(other.Size), Unpacked(other.Unpacked) {
  CopyBlockOf(other);
}

void TChunk::CopyBlockOf(const TChunk& other) {
  if (other.Buffer != nullptr) {
    Buffer.reset(new std::uint8_t[Size != 0 ? Size : 1]);
    std::memcpy(Buffer.get(), other.Buffer.get(), Size);
    if (Source.Base == other.Buffer.get()) {
      Source.Base = Buffer.get();
      Source.Data = Source.Base + Source.Offset;
    }
  }
}

TChunk& TChunk::operator=(const TChunk& other) {
  if (this == &other) return *this;
  Source = other.Source;
  Size = other.Size;
  Unpacked = other.Unpacked;
  Buffer.reset();
  CopyBlockOf(other);
  return *this;
}

TChunk::TChunk(TChunk&& other) noexcept
    : Source(std::move(other.Source)), Size(other.Size), Unpacked(other.Unpacked), Buffer(std::move(other.Buffer)) {}

TChunk& TChunk::operator=(TChunk&& other) noexcept {
  Source = std::move(other.Source);
  Size = other.Size;
  Unpacked = other.Unpacked;
  Buffer = std::move(other.Buffer);
  return *this;
}

TChunk::~TChunk() = default;

void TChunk::Unpack() { Unpacked = true; }

void TChunk::Rebase(TSad from, std::uint8_t* block) { Source.Rebase(from, block); }

void TChunk::Load() {
  if (Buffer != nullptr || Source.Loaded) return;
  Buffer.reset(new std::uint8_t[Size != 0 ? Size : 1]);
  if (Source.Data != nullptr) {
    std::memcpy(Buffer.get(), Source.Data, Size);
  } else {
    // A loaded chunk is a whole file: its bytes are read from the start.
    TOpenFiles files;
    files.ReadAt(Source.Name, 0, Buffer.get(), Size);
  }
  const TSad before = Source;
  Rebase(before, Buffer.get());
}

void TChunk::Save(TSad to) {
  TSadWriter writer(to);
  WriteChild(writer);
  writer.Finish();
}

std::uint32_t TChunk::CurrentSize() { return Unpacked ? PackedSize() : Size; }

void TChunk::WriteChild(TSadWriter& writer) {
  if (Unpacked) {
    Pack(writer);
  } else {
    writer.Copy(Source, Size);
  }
}

// Pass-through chunks are never parsed nor rebuilt; being asked to is a
// fault of the caller, stopped like any other.
void TPureChunk::Unpack() { FatalError("Internal error: a pass-through part of the program cannot be unpacked"); }
void TPureChunk::Pack(TSadWriter&) { FatalError("Internal error: a pass-through part of the program cannot be packed"); }
std::uint32_t TPureChunk::PackedSize() {
  FatalError("Internal error: a pass-through part of the program cannot be packed");
}

void TPureSection::Unpack() { FatalError("Trying to unpack a pure section"); }
void TPureSection::Pack(TSadWriter&) { FatalError("Trying to pack a pure section"); }
std::uint32_t TPureSection::PackedSize() { FatalError("Trying to pack a pure section"); }
