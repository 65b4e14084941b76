// A whole PE32 or PE32+ executable as a chunk: headers in memory, sections
// and the bytes around them as references into the file, laid out again and
// written around a rebuilt resource section.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rewriter/chunk.h"
#include "rewriter/resource_section.h"

class TExeImage : public TChunk {
 public:
  TExeImage(const TSad& source, std::uint32_t size) : TChunk(source, size) {}
  ~TExeImage() override;

  void Unpack() override;
  void Rebase(TSad from, std::uint8_t* block) override;
  void Load() override;
  void Pack(TSadWriter& writer) override;
  std::uint32_t PackedSize() override;

  // Header sizes by format: the signature and file header, then an optional
  // header of 224 bytes (PE32, Magic 0x10B) or 240 bytes (PE32+, 0x20B).
  std::uint32_t OptionalHeaderSize() const { return Pe32Plus ? 240 : 224; }
  std::uint32_t NtHeadersSize() const { return 24 + OptionalHeaderSize(); }

  std::uint8_t DosHeader[64] = {};
  TPureChunk Stub;
  std::uint8_t NtHeaders[264] = {};
  TPureChunk HeaderGap;
  std::vector<std::unique_ptr<TSection>> Sections;
  TPureChunk Tail;
  TResourceSection* ResourceSection = nullptr;
  bool Pe32Plus = false;

 private:
  struct OldPlace {
    std::uint32_t PointerToRawData;
    std::uint32_t SizeOfRawData;
    std::uint32_t VirtualAddress;
    std::uint32_t VirtualSize;
  };
  // A 4-byte field that holds a file offset (or an address) of data that
  // the layout may move.
  struct FileReference {
    std::uint32_t Where;  // the field: offset in NtHeaders, or in the input file
    std::uint32_t Value;  // what it holds
    bool InHeaders;       // Where counts in NtHeaders
    bool Rva;             // Value is an address in memory, not in the file
    const char* What;
  };
  struct Layout {
    std::vector<std::uint32_t> FileOffsets;
    std::uint32_t HeaderEnd = 0;
    std::uint32_t TailOffset = 0;
    std::uint32_t Total = 0;
  };

  std::uint32_t Field32(std::uint32_t at) const;
  void SetField32(std::uint32_t at, std::uint32_t value);
  std::uint16_t NumberOfSections() const;
  std::uint32_t DirectoryCountOffset() const { return 24 + (Pe32Plus ? 108 : 92); }
  std::uint32_t DirectoryOffset() const { return 24 + (Pe32Plus ? 112 : 96); }
  std::uint32_t SectionTableOffset() const;
  std::uint32_t HeadersEnd() const;
  Layout LayOut();
  bool MapFileOffset(const Layout& layout, std::uint32_t offset, std::uint32_t& moved) const;
  void CollectFileReferences(TSadReader& reader);
  void CheckMovedSections() const;

  std::vector<OldPlace> OldPlaces;
  std::uint32_t OldTailOffset = 0;
  std::vector<FileReference> References;
};
