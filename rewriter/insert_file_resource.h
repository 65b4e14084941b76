// The rewriter's entry point: inserting a whole file into an executable as
// an RCDATA resource, through a temporary file that replaces the executable.
//
// The rewriter, by file: sad.h (references to bytes in files or memory, the
// reader and the writer), chunk.h (the pieces and how a container writes
// them), exe_image.h (the image: headers, section table, layout, moved file
// offsets, checksum), resource_section.h (the resource tree as a list, and
// its layout), fatal_error.h (how it stops, and the hexadecimal form numbers
// take in messages), replace_file.h (the one-step rename). The PE structures
// are described in common/pe_format.h, little-endian fields read through
// common/little_endian.h.
#pragma once

#include <cstdint>
#include <string>

#include "rewriter/resource_section.h"

struct TOrder {
  bool Add = false;
  std::string FileName;
  TResourceid Type;
  TResourceid Id;
  std::string Origin;
};

// Files of 2 GiB and more are refused: positions and sizes are 32-bit, and
// the output must stay addressable by the 32-bit offsets it holds.
constexpr std::uint32_t MaximumFileSize = MaximumOffset;

// Carries one order out against the resource section: only adding a file
// as an RCDATA resource is known; any other order stops the conversion.
void CarryOutOrder(TResourceSection& section, const TOrder& order);

// `path` with its extension replaced by `extension` ('.' after the last '\'
// or ':'), or with `extension` appended when it has none.
std::string ChangeExtension(const std::string& path, const std::string& extension);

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

// The length of a file as the C run-time measures it (seek to the end),
// without stopping: `cannotOpen` (errno says why) or `tooLarge` instead.
enum class TFileLength { measured, cannotOpen, tooLarge };
TFileLength LengthOf(const std::string& path, std::uint32_t& length);

// The length of a file, or FatalError naming it when it cannot be opened or
// is MaximumFileSize bytes or more.
std::uint32_t MeasureFile(const std::string& path, const char* role);
