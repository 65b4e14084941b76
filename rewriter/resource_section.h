// The resource section as a flat list of resources, read from its directory
// tree and written back as a freshly laid out one. The tree's structures are
// described in common/pe_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rewriter/chunk.h"

// A resource type, id or language: unset (a filter matching everything),
// numeric, or a UTF-16 string kept exactly as stored.
class TResourceid {
 public:
  TResourceid() = default;
  static TResourceid Numeric(std::uint32_t number);
  static TResourceid String(const std::u16string& text);

  bool HasText() const { return HasTextFlag; }
  bool operator==(const TResourceid& other) const;
  bool operator!=(const TResourceid& other) const { return !(*this == other); }
  bool operator<(const TResourceid& other) const;

  bool Unset = true;
  std::uint32_t Number = 0;
  std::u16string Text;  // meaningful when HasText()
  bool HasTextFlag = false;
};

class TResource : public TChunk {
 public:
  TResource(const TSad& source, std::uint32_t size) : TChunk(source, size) {}
  TResource(const TResource&) = default;
  TResource(TResource&&) noexcept = default;
  TResource& operator=(const TResource&) = default;
  TResource& operator=(TResource&&) noexcept = default;

  void Unpack() override;
  void Pack(TSadWriter& writer) override;
  std::uint32_t PackedSize() override;

  // The resource's bytes, read from where they lie.
  std::string ReadBytes() const;

  TResourceid Type;
  TResourceid Id;
  std::uint16_t Language = 0;
  std::uint32_t CodePage = 0;
};

class TResourceSection : public TSection {
 public:
  void Unpack() override;
  void Rebase(TSad from, std::uint8_t* block) override;
  void Load() override;
  void Pack(TSadWriter& writer) override;
  std::uint32_t PackedSize() override;

  void RemoveResources(TResourceid type, TResourceid id, TResourceid language);
  // The resource of `type` that comes first in a built section (lowest id,
  // then language), the one Windows takes for "the" icon or version; null
  // when there is none.
  const TResource* FirstOfType(const TResourceid& type) const;
  void AddResource(TResourceid type, TResourceid id, TResourceid language, std::uint32_t codePage,
                   const TSad& location, std::uint32_t size);

  std::vector<TResource> Resources;
  std::uint32_t TimeDateStamp = 0;
  // The four areas of the section as last laid out: directories, strings,
  // data entries, then each resource's bytes padded to 8.
  std::uint32_t DirectoryAreaSize = 0;
  std::uint32_t StringAreaSize = 0;
  std::uint32_t DataEntryAreaSize = 0;
  std::uint32_t DataAreaSize = 0;

 private:
  struct Layout;
  // Sorts the resources into the order of the built section and works out
  // where every part of it goes.
  Layout LayOut();
  void WriteHead(const Layout& layout, std::uint8_t* block) const;

  TResourceid ReadIdentifier(TSadReader& reader, std::uint32_t name);
  void ReadIdDirectory(TSadReader& reader, const TResourceid& type, std::uint32_t offset);
  void ReadLanguageDirectory(TSadReader& reader, const TResourceid& type, const TResourceid& id,
                             std::uint32_t offset);
  struct Directory {
    std::uint32_t TimeDateStamp;
    std::vector<std::uint32_t> Entries;  // Name, OffsetToData pairs
  };
  Directory ReadDirectory(TSadReader& reader, std::uint32_t offset, const char* level);
  void ReadSection(TSadReader& reader, std::uint32_t offset, void* dest, std::uint32_t size,
                   const char* what);
  std::set<std::uint32_t> VisitedDirectories;
};
