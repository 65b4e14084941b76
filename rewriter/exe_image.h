// A whole PE32 or PE32+ executable as a chunk: headers in memory, sections
// and the bytes around them as references into the file, laid out again and
// written around a rebuilt resource section. The format's structures are
// described once, in common/pe_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/pe_format.h"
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

  std::uint32_t OptionalHeaderSize() const { return Format.size; }
  std::uint32_t NtHeadersSize() const { return pe::NtHeaders::size(Format); }

  std::uint8_t DosHeader[pe::DosHeader::size] = {};
  TPureChunk Stub;
  std::uint8_t FileHeader[pe::FileHeader::size] = {};
  // The optional header's fields before the data directory (96 bytes of
  // them in PE32, 112 in PE32+), then the directory's entries.
  std::uint8_t OptionalHeader[pe::OptionalHeader::largestFixedSize] = {};
  std::uint8_t DataDirectories[pe::DataDirectory::count][pe::DataDirectory::size] = {};
  std::vector<std::unique_ptr<TSection>> Sections;
  TPureChunk Tail;
  TResourceSection* ResourceSection = nullptr;
  bool Pe32Plus = false;
  // Set before Unpack for an image that is only read, never packed: a
  // signed one is then read too. Packing one stays refused, as its
  // certificate would no longer match the bytes written.
  bool ReadOnly = false;
  bool Signed() const { return DirectoryAddress(pe::DataDirectory::security) != 0; }

 private:
  using SectionEntry = std::array<std::uint8_t, pe::SectionHeader::size>;
  struct OldPlace {
    std::uint32_t PointerToRawData;
    std::uint32_t SizeOfRawData;
    std::uint32_t VirtualAddress;
    std::uint32_t VirtualSize;
  };
  // A 4-byte field of the debug directory that holds a file offset or an
  // address of data that the layout may move.
  struct DebugReference {
    std::uint32_t Where;  // offset of the field in the input file
    std::uint32_t Value;  // what it holds
    bool Rva;             // Value is an address in memory, not in the file
    const char* What;
  };
  // Where everything goes, worked out once from the current sizes.
  struct Layout {
    std::vector<std::uint32_t> FileOffsets;
    std::vector<std::uint32_t> VirtualAddresses;
    std::uint32_t HeaderEnd = 0;
    std::uint32_t ImageSize = 0;
    std::uint32_t TailOffset = 0;
    std::uint32_t Total = 0;
  };

  std::uint32_t NewHeaderOffset() const { return pe::get<pe::DosHeader::NewHeaderOffset>(DosHeader); }
  std::uint16_t NumberOfSections() const { return pe::get<pe::FileHeader::NumberOfSections>(FileHeader); }
  std::uint32_t NumberOfRvaAndSizes() const;
  std::uint32_t FileAlignment() const { return pe::get<pe::OptionalHeader::FileAlignment>(OptionalHeader); }
  std::uint32_t SectionAlignment() const { return pe::get<pe::OptionalHeader::SectionAlignment>(OptionalHeader); }
  std::uint32_t DirectoryAddress(std::uint32_t index) const;
  std::uint32_t DirectorySize(std::uint32_t index) const;
  std::uint32_t SectionTableOffset() const { return NewHeaderOffset() + NtHeadersSize(); }

  // Unpacking, step by step.
  void ReadHeaders(TSadReader& reader);
  std::vector<SectionEntry> ReadSectionTable(TSadReader& reader);
  void FindTail(const std::vector<SectionEntry>& table);
  void CheckDirectoryCount() const;
  void CheckAlignments() const;
  void MakeSections(const std::vector<SectionEntry>& table);
  void CheckSectionPlaces();
  void CheckDirectoryPlaces() const;
  void CollectFileReferences(TSadReader& reader);
  void CollectLoadConfiguration(TSadReader& reader);

  // Packing, step by step.
  Layout LayOut();
  void Place(const Layout& layout);
  void CheckMovedSections() const;
  bool MapFileOffset(const Layout& layout, std::uint32_t offset, std::uint32_t& moved) const;
  void RefuseChangeToSharedBytes(std::uint32_t offset, std::uint32_t size, const std::string& what) const;
  void MoveSymbolTable(const Layout& layout);
  void MoveDebugData(const Layout& layout, TSadWriter& writer) const;
  void WriteHeaders(TSadWriter& writer);
  void WriteSectionTable(TSadWriter& writer, const Layout& layout) const;

  pe::OptionalHeaderFormat Format = pe::pe32;
  std::vector<OldPlace> OldPlaces;
  // Runs of the input file, [first, second), that lie in the raw data of two
  // sections or more; ascending and disjoint.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> SharedRawData;
  std::uint32_t OldTailOffset = 0;
  std::uint32_t SymbolTable = 0;
  std::vector<DebugReference> DebugReferences;
  // The section holding the load configuration (data directory 10), if
  // any, and whether the structure holds addresses: nothing here could
  // update them if that section moved.
  std::size_t LoadConfigurationSection = 0;
  bool HasLoadConfiguration = false;
  bool LoadConfigurationHoldsAddresses = false;
};
