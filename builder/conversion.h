// The conversion that both builders run, the window and the command line:
// the output path derived from the zip path, the engine program written
// there, the zip inserted into it, and the text that reports success.
//
// The builder, by file: conversion.h (this flow, shared by both builders),
// Unit1.h (the window class TForm1). The rewriting itself is rewriter/'s
// InsertFileResource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/program_settings.h"

namespace builder {

// The engine program the builder carries, byte for byte.
struct EngineImage {
  const unsigned char* Data = nullptr;
  std::size_t Size = 0;
};

// The zip's folder part followed by its file-name part with the extension
// changed to ".exe" (everything from the file name's last '.' replaced, or
// ".exe" appended). '\', ':' and '/' all end a folder part.
std::string OutputPathFor(const std::string& zipPath);

// The text of the box that reports a finished conversion.
std::string SuccessText(const std::string& exePath);

// What the engine's own reader makes of the zip at `zipPath`, before anything
// is written: a refusal when the program made from it could extract nothing
// or would fail on an entry for a reason the zip itself holds (no end
// record, a directory that cannot be walked to its last entry, a local
// header that does not match its directory record, a compression method or
// an encryption the engine cannot undo, no entry at all), and warnings for
// entries the engine will refuse to extract (names leading outside the
// destination, or that cannot be represented) while it extracts the rest,
// and one for names only a code page decodes when none was chosen
// (platform::chooseNameCodePage): each recipient's machine reads them in
// its own; or, when one was chosen, one saying it changes nothing when no
// name needs it.
struct ZipVerdict {
  std::string Refusal;
  std::vector<std::string> Warnings;
  // The entries walked and the sum of their uncompressed sizes: the whole
  // archive's when there is no refusal.
  std::uint32_t Entries = 0;
  std::uint64_t UncompressedSize = 0;
  // Entries encrypted (ZipCrypto or WinZip AES): the recipient needs the
  // password, and a warning says so.
  std::uint32_t Encrypted = 0;
};
// With `files`, the names (UTF-8, as stored) of the file entries the engine
// will extract are added to it. With `password`, every encrypted entry is
// read whole with it, and one it does not open is a refusal.
ZipVerdict CheckZip(const std::string& zipPath, std::vector<std::string>* files = nullptr,
                    const std::string* password = nullptr);
// The same of an archive in memory (a program's RCDATA 1), messages naming
// it `label`.
ZipVerdict CheckArchive(const std::string& label, const std::uint8_t* data, std::uint32_t size,
                        std::vector<std::string>* files = nullptr, const std::string* password = nullptr);

// What the sender wants the produced program to be beyond the bare engine:
// the settings it carries (RCDATA "SETTINGS"), its icon, the strings of its
// version resource (OriginalFilename defaulting to the program's own file
// name), and a language table carried inside (RCDATA "LANGUAGE").
struct ProgramOptions {
  settings::ProgramSettings settings;
  std::string iconPath;
  std::vector<std::pair<std::string, std::string>> versionInfo;
  std::string languagePath;
  // A manifest asking for administrator rights: the engine's own, its
  // execution level changed to requireAdministrator.
  bool administrator = false;
  // The settings the engine program carries (a produced program used as
  // the engine) go, whether or not new ones are written.
  bool clearSettings = false;
  // When not empty: a password every encrypted entry of the zip must open
  // (read whole and checked), or nothing is written. Never stored.
  std::string passwordCheck;
  // Nothing asked: the program is the engine and the zip, as always.
  bool empty() const;
};

// Why `options` cannot be written whatever the zip (settings CheckSettings
// refuses, an icon file that is not a valid .ico, version strings that
// cannot be written, an unreadable or empty language file), or empty.
std::string CheckProgramOptions(const ProgramOptions& options);

// The options given that the program made would never use (a message or
// a title nothing shows, in the silent modes), one sentence each; the
// conversion warns of them.
std::vector<std::string> IneffectiveOptions(const ProgramOptions& options);

// A --message text as typed on a command line, where a line break is hard
// to type: the two characters \n become one, \\ becomes one backslash, and
// any other backslash stays as written (a path such as C:\temp).
std::string MessageLineBreaks(const std::string& typed);

// The largest zip that a program made with the x86 engine is known to start
// with. The zip is part of the program's image, which Windows maps whole
// and in one piece into the process: a 32-bit process has 2 GiB of
// addresses, with the system's DLLs, the stacks and the heaps among them,
// and how large a free run remains depends on the recipient's system.
constexpr std::uint64_t SafeX86Payload = 512ull << 20;

// The warning for a zip of `zipLength` bytes converted with `engine`: for
// an x86 (PE32) engine above SafeX86Payload, naming the x64 engine; empty
// otherwise. What no engine can start, a program of 2 GiB or more (the
// loader's limit for an image of either kind), is refused by the
// conversion itself.
std::string PayloadWarning(const std::string& zipPath, const EngineImage& engine, std::uint64_t zipLength);

// Writes the engine program to `exePath` and inserts the whole zip into it
// as RCDATA resource 1. Returns an empty string when the program is made, or
// the message to show when the conversion is refused before anything is
// written (the output would replace the zip, the zip cannot be read, is too
// large or is refused by CheckZip, the engine program cannot be written).
// CheckZip's warnings, PayloadWarning's, then IneffectiveOptions', are added to `warnings`
// when it is given; the zip is checked with the settings' code page chosen,
// none when they name none. A file
// already at `exePath` is replaced only by a complete program. Errors of the
// rewriter itself end the process through FatalError, after its reporter has
// shown them.
std::string ConvertZip(const std::string& zipPath, const std::string& exePath,
                       const EngineImage& engine, std::vector<std::string>* warnings = nullptr);

// The same, with the sender's options written into the program in the same
// rebuild. Refused, before anything is written, besides the above: settings
// CheckSettings refuses, a run command whose program the zip does not hold
// as a file the engine extracts, an icon file that is not a valid .ico
// (named), version strings that cannot be written (an unknown key, a value
// that is not UTF-8), a language file that cannot be read, is empty or is
// not text.
// `progress`, when given, is told of the program's bytes written so far
// and of about how many it will have (the engine's and the zip's, the
// options' few aside), after each block of the zip copied and once at the
// end, when written equals the program's size.
using ConversionProgress = std::function<void(std::uint64_t written, std::uint64_t expected)>;
std::string ConvertZip(const std::string& zipPath, const std::string& exePath, const EngineImage& engine,
                       const ProgramOptions& options, std::vector<std::string>* warnings = nullptr,
                       const ConversionProgress& progress = {});

}  // namespace builder
