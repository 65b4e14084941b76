// The pieces of an executable image: every piece is a chunk that starts as a
// reference into a file and is parsed (unpacked) only when it must change.
// A container writes an unpacked child by packing its model and any other
// child by copying its raw bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rewriter/sad.h"

class TChunk {
 public:
  TChunk() = default;
  TChunk(const TSad& source, std::uint32_t size);
  // A copy of a loaded chunk gets its own copy of the block, and its source
  // follows it; a move takes the block along (its address does not change).
  TChunk(const TChunk& other);
  TChunk& operator=(const TChunk& other);
  TChunk(TChunk&& other) noexcept;
  TChunk& operator=(TChunk&& other) noexcept;
  virtual ~TChunk();

  virtual void Unpack();
  virtual void Rebase(TSad from, std::uint8_t* block);
  virtual void Load();
  virtual void Pack(TSadWriter& writer) = 0;
  virtual std::uint32_t PackedSize() = 0;

  void Save(TSad to);

  // The two questions a container asks of each child.
  std::uint32_t CurrentSize();
  void WriteChild(TSadWriter& writer);

  TSad Source;
  std::uint32_t Size = 0;
  bool Unpacked = false;
  std::unique_ptr<std::uint8_t[]> Buffer;

 private:
  void CopyBlockOf(const TChunk& other);
};

// Bytes copied through unchanged: never unpacked, packed or sized.
class TPureChunk : public TChunk {
 public:
  void Unpack() override;
  void Pack(TSadWriter& writer) override;
  std::uint32_t PackedSize() override;
};

// A data-directory entry that lies inside a section.
struct TDirectoryTable {
  std::uint32_t Index = 0;
  std::uint32_t Offset = 0;
  std::uint32_t Size = 0;
};

class TSection : public TChunk {
 public:
  std::uint8_t Name[8] = {};
  std::uint32_t VirtualAddress = 0;
  std::uint32_t VirtualSize = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRelocations = 0;
  std::uint32_t PointerToLinenumbers = 0;
  std::uint16_t NumberOfRelocations = 0;
  std::uint16_t NumberOfLinenumbers = 0;
  std::uint32_t Characteristics = 0;
  std::vector<TDirectoryTable> Directories;
};

class TPureSection : public TSection {
 public:
  void Unpack() override;
  void Pack(TSadWriter& writer) override;
  std::uint32_t PackedSize() override;
};
