#include "rewriter/chunk.h"

#include <cstring>

#include "rewriter/fatal_error.h"

TChunk::TChunk(const TSad& source, std::uint32_t size) : Source(source), Size(size) {}

// A copy never shares a loaded block: the copy refers to the same bytes but
// is left unloaded (chunks are copied only before anything is loaded).
TChunk::TChunk(const TChunk& other) : Source(other.Source), Size(other.Size), Unpacked(other.Unpacked) {}

TChunk& TChunk::operator=(const TChunk& other) {
  if (this != &other) {
    Source = other.Source;
    Size = other.Size;
    Unpacked = other.Unpacked;
    Buffer.reset();
  }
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
