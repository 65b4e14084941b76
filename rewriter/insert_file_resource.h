// The rewriter's entry points: a list of orders carried out against an
// executable's resources (inserting a whole file as an RCDATA resource is the
// builder's one order for every program), through a temporary file that
// replaces the executable.
//
// The rewriter, by file: sad.h (references to bytes in files or memory, the
// reader and the writer), chunk.h (the pieces and how a container writes
// them), exe_image.h (the image: headers, section table, layout, moved file
// offsets, checksum), resource_section.h (the resource tree as a list, and
// its layout), fatal_error.h (how it stops, and the hexadecimal form numbers
// take in messages), icon_file.h (an
// .ico file's images and the orders that make them the program's icon),
// version_resource.h (the version resource written from its strings). The PE structures
// are described in common/pe_format.h, little-endian fields read through
// common/little_endian.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rewriter/resource_section.h"

// One change of the resources. An order adds (`Add`) or removes (`Remove`)
// resources, never both. An addition takes its bytes from `Bytes` when set,
// else from the whole file `FileName`, and replaces a resource of the same
// type, id and language (unset: 0, neutral). A removal erases every resource
// that matches its type, id and language, an unset one matching all.
struct TOrder {
  bool Add = false;
  std::string FileName;
  TResourceid Type;
  TResourceid Id;
  std::string Origin;
  bool Remove = false;
  TResourceid Language;
  std::uint32_t CodePage = 0;
  std::shared_ptr<const std::string> Bytes;
};

// An order adding the whole file `fileName` as resource type/id, language 0.
TOrder AddFileOrder(TResourceid type, TResourceid id, const std::string& fileName, const std::string& origin);
// An order adding `bytes` as resource type/id/language.
TOrder AddBytesOrder(TResourceid type, TResourceid id, std::uint16_t language, std::string bytes,
                     const std::string& origin);
// An order removing what matches type/id/language (unset: any).
TOrder RemoveOrder(TResourceid type, TResourceid id, TResourceid language, const std::string& origin);

// Files of 2 GiB and more are refused: positions and sizes are 32-bit, and
// the output must stay addressable by the 32-bit offsets it holds.
constexpr std::uint32_t MaximumFileSize = MaximumOffset;

// Carries one order out against the resource section; an order that is
// neither an addition nor a removal, or both, or an addition without a type
// or an id, stops the conversion. Bytes of an addition are referred to, not
// copied: they must outlive the save.
void CarryOutOrder(TResourceSection& section, const TOrder& order);

// Orders worked out from the resources the program holds (an icon group
// replaced keeps its name and the images no other group uses go): called
// once the resource section is read, before any order is carried out.
using TOrderPlanner = std::function<std::vector<TOrder>(const TResourceSection& section)>;

// Replaces `exePath` by the same program holding the whole of `filePath` as
// RCDATA resource `resourceId`, language 0, code page 0. Stops through
// FatalError on any error, leaving `exePath` as it was and no temporary
// file behind.
void InsertFileResource(const std::string& exePath, const std::string& filePath,
                        std::uint32_t resourceId);
// The same, leaving `exePath` as it is and putting the program made at
// `outputPath` (through its own temporary file) instead.
void InsertFileResource(const std::string& exePath, const std::string& filePath, std::uint32_t resourceId,
                        const std::string& outputPath);

// Writes to `outputPath` (through its own temporary file, one rename putting
// it in place) the program at `exePath` with the planned orders carried out,
// first to last, in one rebuild of its resource section. `exePath` may be
// `outputPath`. Stops through FatalError on any error, leaving `outputPath`
// as it was and no temporary file behind.
void RewriteResources(const std::string& exePath, const std::string& outputPath, const TOrderPlanner& plan);

// The length of a file as the C run-time measures it (seek to the end),
// without stopping: `cannotOpen` (errno says why) or `tooLarge` instead.
enum class TFileLength { measured, cannotOpen, tooLarge };
TFileLength LengthOf(const std::string& path, std::uint32_t& length);

// The length of a file, or FatalError naming it when it cannot be opened or
// is MaximumFileSize bytes or more.
std::uint32_t MeasureFile(const std::string& path, const char* role);
