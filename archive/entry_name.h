// How a stored entry name becomes the UTF-8 name the programs work with.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure_reason.h"

struct TZipEntryInfo;

// Converts the stored bytes of an entry name, decoded whole before anything
// splits it into folders:
// - UTF-8 as it is when the general purpose flags carry the UTF-8 bit;
// - else the Info-ZIP Unicode Path block (0x7075) of the central extra
//   field, when the CRC-32 it carries is that of the stored name (a name
//   changed by a tool that knew no better no longer matches it);
// - else UTF-8 as it is when the entry was made on Unix or macOS (their
//   zip tools store the system's UTF-8 unflagged) and the name is valid
//   UTF-8 with a byte above 0x7F;
// - else the legacy code page (platform::legacyNameToUtf8): the one named
//   by the sender or the user, else the machine's OEM code page on Windows,
//   else 437.
// Reason::none, or why the name cannot be represented faithfully: it holds
// a zero byte (a C string would cut it into another name), its flagged
// UTF-8 is not valid, or it is no text in the code page. Whether the name
// may become a file is decided later, by paths::entryNameProblem.
failure::Reason convertEntryName(const std::string& stored, const TZipEntryInfo& info,
                                 const std::string& centralExtra, std::string& converted);

// Whether the stored name is one only a code page decodes: no UTF-8 flag,
// a byte above 0x7F, no Unicode Path block that speaks for it and no UTF-8
// from Unix or macOS. Such names read right only in the code page they
// were written in.
bool nameNeedsCodePage(const std::string& stored, const TZipEntryInfo& info, const std::string& centralExtra);
