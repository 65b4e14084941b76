#include "builder/conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/entry_name.h"
#include "archive/zip_archive.h"
#include "archive/zip_reader.h"
#include "builder/program_contents.h"
#include "common/engine_contract.h"
#include "common/little_endian.h"
#include "common/pe_format.h"
#include "common/paths.h"
#include "platform/mapped_file.h"
#include "platform/platform.h"
#include "platform/replace_file.h"
#include "rewriter/fatal_error.h"
#include "rewriter/icon_file.h"
#include "rewriter/insert_file_resource.h"
#include "rewriter/sad.h"
#include "rewriter/version_resource.h"

namespace builder {

std::string OutputPathFor(const std::string& zipPath) { return paths::changeExtension(zipPath, ".exe"); }

std::string SuccessText(const std::string& exePath) {
  return exePath + "\r\nsuccefully created.\r\n" + "Distribute '" + contract::languageFileName + "' file for multilangue support";
}

namespace {

// Writes the engine to `path`, a new file; messages name the program being
// made.
std::string writeEngine(const std::string& path, const std::string& program, const EngineImage& engine) {
  std::string why;
  std::FILE* stream = CreateNewFileStream(path, why);
  if (stream == nullptr) {
    // The working file sits beside the program: a missing folder is the
    // user's to see, named as they gave it.
    const std::string folder = paths::folderPart(program);
    if (!folder.empty() && !platform::isFolder(folder))
      return "Cannot create the program " + program + ": there is no folder " + folder;
    return "Cannot create the program " + program + ": its working file " + path + ": " + why;
  }
  const bool written = std::fwrite(engine.Data, 1, engine.Size, stream) == engine.Size;
  const bool closed = std::fclose(stream) == 0;
  if (written && closed) return {};
  RemoveFile(path);
  return "Cannot write the program " + program + ": the disk may be full";
}

// The names PKWARE's note gives the methods met in the wild.
std::string methodName(std::uint32_t method) {
  switch (method) {
    case 1: return "shrink";
    case 6: return "implode";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "WinZip AES encryption";
    default: return "unknown";
  }
}

// An entry's name as the engine shows it; the stored bytes when they cannot
// be converted.
std::string shownName(const std::string& stored, const TZipEntryInfo& info, const std::string& extra) {
  std::string converted;
  return convertEntryName(stored, info, extra, converted) == failure::Reason::none ? converted : stored;
}

// Why the engine on Windows refuses to extract the entry of this stored
// name, or empty: the one rule of its extraction (common/paths.h).
std::string engineRefusal(const std::string& stored, const TZipEntryInfo& info, const std::string& extra) {
  std::string name;
  failure::Reason reason = convertEntryName(stored, info, extra, name);
  if (reason == failure::Reason::none) reason = paths::entryNameProblem(name, paths::NameRules::windows);
  if (reason == failure::Reason::none) return {};
  switch (reason) {
    case failure::Reason::absoluteName:
    case failure::Reason::driveOrColon:
    case failure::Reason::parentStep: return "it would be written outside the destination folder";
    default: return failure::text(reason);
  }
}

}  // namespace

ZipVerdict CheckZip(const std::string& zipPath, std::vector<std::string>* files, const std::string* password) {
  platform::MappedFile mapped;
  if (!mapped.open(zipPath)) {
    ZipVerdict verdict;
    verdict.Refusal = "Cannot read the zip file " + zipPath;
    return verdict;
  }
  return CheckArchive(zipPath, mapped.data(), mapped.size(), files, password);
}

namespace {

// The first encrypted entry `password` does not open, as a refusal; empty
// when it opens them all.
std::string passwordRefusal(const std::string& zipPath, const std::uint8_t* data, std::uint32_t size,
                            const std::string& password) {
  ZipResult opened;
  TZipArchive* archive = openArchive(data, size, opened);
  if (archive == nullptr) return zipPath + ": the zip file cannot be opened to check the password";
  std::string refusal;
  TZipItem item;
  getItem(archive, -1, item);
  const std::int32_t count = item.index;
  for (std::int32_t index = 0; index < count && refusal.empty(); ++index) {
    failure::Reason why = failure::Reason::none;
    if (getItem(archive, index, item, &why) != resultOk || !item.encrypted) continue;
    if (testItem(archive, index, &why, &password) != resultOk) {
      refusal = zipPath + ": entry '" + item.name + "': " + failure::text(why) +
                (why == failure::Reason::wrongPassword ? ": the password given to --password-check does not open it"
                                                       : "");
    }
  }
  closeArchive(archive);
  return refusal;
}

}  // namespace

ZipVerdict CheckArchive(const std::string& zipPath, const std::uint8_t* data, std::uint32_t size,
                        std::vector<std::string>* files, const std::string* password) {
  ZipVerdict verdict;
  if (size == 0) {
    verdict.Refusal = zipPath + ": not a zip file: it is empty (0 bytes)";
    return verdict;
  }
  std::unique_ptr<TMemoryFile> block(new TMemoryFile(data, size));
  // The end record of an archive without entries may open the file, where
  // the reader's search, which answers 0 for "none", does not tell it.
  if (size >= 22 && std::memcmp(data, "PK\5\6", 4) == 0 && little_endian::get16(data + 10) == 0) {
    verdict.Refusal = zipPath + ": the zip file holds no entry: the program made would have nothing to extract";
    return verdict;
  }
  if (findEndRecord(*block) == 0) {
    verdict.Refusal = zipPath + ": not a zip file: it has no end-of-central-directory record";
    return verdict;
  }
  std::unique_ptr<TZipReader> reader = TZipReader::open(std::move(block));
  if (!reader) {
    verdict.Refusal = zipPath + ": damaged zip file: its end record does not lead to a central directory inside the file";
    return verdict;
  }
  if (reader->entryCount == 0) {
    verdict.Refusal = zipPath + ": the zip file holds no entry: the program made would have nothing to extract";
    return verdict;
  }
  const std::string count = std::to_string(reader->entryCount);
  // Names only a code page decodes, when the sender named none.
  std::uint32_t undecided = 0;
  std::string firstUndecided;
  for (std::uint32_t number = 0; number < reader->entryCount; ++number) {
    const int walked = number == 0 ? reader->firstEntry() : reader->nextEntry();
    TZipEntryInfo info;
    std::string storedName, extra;
    if (walked != zipOk || reader->entryName(info, storedName, extra) != zipOk) {
      verdict.Refusal = zipPath + ": damaged zip file: its central directory cannot be read past entry " +
                        std::to_string(number) + " of " + count;
      return verdict;
    }
    verdict.Entries = number + 1;
    verdict.UncompressedSize += info.uncompressedSize;
    const std::string entry = "entry '" + shownName(storedName, info, extra) + "'";
    // WinZip AES names the real method in its own field.
    TAesField aes;
    std::uint32_t method = info.method;
    if (method == zipMethodAes && (info.flags & zipFlagEncrypted) &&
        readAesField(reinterpret_cast<const std::uint8_t*>(extra.data()), static_cast<std::uint32_t>(extra.size()),
                     aes)) {
      method = aes.method;
    }
    if (method != 0 && method != 8) {
      verdict.Refusal = zipPath + ": " + entry + " is compressed with method " + std::to_string(method) + " (" +
                        methodName(method) + "), which the program cannot extract: only stored and deflate";
      return verdict;
    }
    if (info.flags & 0x0040) {
      verdict.Refusal = zipPath + ": " + entry +
                        " is encrypted with PKWARE's strong encryption, which the program cannot undo: only "
                        "ZipCrypto and WinZip AES";
      return verdict;
    }
    if (info.flags & zipFlagEncrypted) verdict.Encrypted += 1;
    std::uint32_t headerVarSize, extraOffset, extraSize;
    const int local = reader->checkLocalHeader(headerVarSize, extraOffset, extraSize);
    if (local == zipOverlappingEntry) {
      verdict.Refusal = zipPath + ": damaged zip file: the bytes of " + entry +
                        " are another entry's too (entries that overlap)";
      return verdict;
    }
    if (local != zipOk) {
      verdict.Refusal = zipPath + ": damaged zip file: the local header of " + entry +
                        " does not match its central directory record";
      return verdict;
    }
    if (nameNeedsCodePage(storedName, info, extra) && undecided++ == 0) {
      firstUndecided = shownName(storedName, info, extra);
    }
    const std::string refused = engineRefusal(storedName, info, extra);
    if (!refused.empty()) {
      verdict.Warnings.push_back(zipPath + ": " + entry + ": " + refused + "; the program will refuse to extract it");
    } else if (files != nullptr && !storedName.empty() && !paths::isSeparator(storedName.back())) {
      files->push_back(shownName(storedName, info, extra));
    }
  }
  if (verdict.Encrypted > 0) {
    verdict.Warnings.push_back(zipPath + ": " + std::to_string(verdict.Encrypted) + " of its " + count +
                               " entries are encrypted: whoever runs the program will need the password "
                               "(morvane neither asks for it nor stores it)");
    if (password != nullptr) {
      verdict.Refusal = passwordRefusal(zipPath, data, size, *password);
      if (!verdict.Refusal.empty()) return verdict;
    }
  } else if (password != nullptr) {
    verdict.Warnings.push_back(zipPath + ": --password-check has nothing to check: no entry is encrypted");
  }
  if (platform::chosenNameCodePage() != 0 && undecided == 0) {
    verdict.Warnings.push_back(zipPath +
                               ": the code page changes nothing: every name of the zip says how it is encoded "
                               "(flagged UTF-8, a Unicode Path field, written on Unix or macOS, or plain ASCII)");
  } else if (platform::chosenNameCodePage() == 0 && undecided > 0) {
    verdict.Warnings.push_back(
        zipPath + ": " + std::to_string(undecided) + " of its names (the first reads '" + firstUndecided +
        "' here) say nothing of their code page: the program will read them in the OEM code page of the machine "
        "it runs on (437 in the United States, 850 in western Europe, 866 in Russia, 932 in Japan, ...), right "
        "only where that is the one they were written in; name it with --codepage N");
  }
  return verdict;
}

std::string PayloadWarning(const std::string& zipPath, const EngineImage& engine, std::uint64_t zipLength) {
  if (zipLength <= SafeX86Payload || engine.Size < pe::DosHeader::size) return {};
  const std::uint32_t header = little_endian::get32(engine.Data + pe::DosHeader::NewHeaderOffset::offset);
  const std::uint64_t magicAt = std::uint64_t{header} + pe::NtHeaders::optionalHeaderAt;
  if (magicAt > engine.Size || engine.Size - magicAt < 2) return {};
  if (little_endian::get16(engine.Data + magicAt) != pe::pe32.magic) return {};
  return zipPath + ": at " + std::to_string(zipLength >> 20) + " MB, the zip makes the program larger than the x86 " +
         "engine is known to start with (" + std::to_string(SafeX86Payload >> 20) + " MB): Windows maps the whole " +
         "program into a 32-bit process's 2 GB of addresses beside its DLLs, where a large enough free run depends on " +
         "the recipient's system; a program made with the x64 engine (--engine x64) starts on 64-bit Windows";
}

bool ProgramOptions::empty() const {
  return settings.empty() && iconPath.empty() && versionInfo.empty() && languagePath.empty() && !administrator &&
         !clearSettings;
}

namespace {

// The whole of a small file the options name; false with the system's
// reason.
bool readWhole(const std::string& path, std::string& bytes, std::string& why) {
  if (platform::isFolder(path)) {
    why = "it is a folder";
    return false;
  }
  std::FILE* stream = OpenFileStream(path, "rb");
  if (stream == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) bytes.append(block, got);
  const bool ok = !std::ferror(stream);
  std::fclose(stream);
  if (!ok) why = "it cannot be read";
  return ok;
}

// Windows finds a file whatever the letter case of its name; the engine
// extracts entries under their names with either separator.
std::string comparableName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What the options add to the program, worked out and checked before
// anything is written.
struct PreparedOptions {
  IconFile Icon;
  bool HasIcon = false;
  std::string Version;
  std::string Settings;
  std::string Language;
};

// `files`: the zip's, among which the run command's program must be; none
// to leave that check out.
std::string prepareOptions(const ProgramOptions& options, const std::string& exePath,
                           const std::vector<std::string>* files, PreparedOptions& prepared) {
  const settings::ProgramSettings& wanted = options.settings;
  const std::string refused = settings::CheckSettings(wanted);
  if (!refused.empty()) return "The settings cannot be written: " + refused + ".";
  if (!wanted.run.empty() && files != nullptr) {
    std::string program, arguments;
    settings::SplitRunCommand(wanted.run, program, arguments);
    bool found = false;
    for (const std::string& file : *files) found = found || comparableName(file) == comparableName(program);
    if (!found) return "The run command's program '" + program + "' is not a file of the zip.";
  }
  if (!wanted.empty()) prepared.Settings = settings::FormatSettings(wanted);

  if (!options.iconPath.empty()) {
    std::string bytes, why;
    if (!readWhole(options.iconPath, bytes, why)) return "Cannot read the icon file " + options.iconPath + ": " + why;
    why = ParseIconFile(bytes, prepared.Icon);
    if (!why.empty()) return options.iconPath + " is not a valid .ico file: " + why + ".";
    prepared.HasIcon = true;
  }

  if (!options.versionInfo.empty()) {
    std::vector<std::pair<std::string, std::string>> strings;
    bool named = false;
    for (const auto& [key, value] : options.versionInfo) named = named || CanonicalVersionKey(key) == "OriginalFilename";
    if (!named) strings.emplace_back("OriginalFilename", paths::fileNamePart(exePath));
    strings.insert(strings.end(), options.versionInfo.begin(), options.versionInfo.end());
    const std::string why = BuildVersionResource(strings, prepared.Version);
    if (!why.empty()) return "The version information cannot be written: " + why + ".";
  }

  if (!options.languagePath.empty()) {
    std::string why;
    const std::string& path = options.languagePath;
    if (!readWhole(path, prepared.Language, why)) return "Cannot read the language file " + path + ": " + why;
    if (prepared.Language.empty()) return "The language file " + path + " is empty.";
    if (prepared.Language.find('\0') != std::string::npos) {
      return path + " is not a language file: it holds zero bytes, which a text the engine reads never does.";
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> IneffectiveOptions(const ProgramOptions& options) {
  const settings::ProgramSettings& chosen = options.settings;
  std::vector<std::string> unused;
  if (chosen.silent != settings::Silent::off && !chosen.message.empty()) {
    unused.push_back("the message is never shown: a silent program asks nothing before it extracts");
  }
  if (chosen.silent == settings::Silent::quiet && !chosen.title.empty()) {
    unused.push_back("the title is never shown: a quietly silent program opens no window");
  }
  return unused;
}

std::string MessageLineBreaks(const std::string& typed) {
  std::string text;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char next = i + 1 < typed.size() ? typed[i + 1] : '\0';
    if (typed[i] == '\\' && (next == 'n' || next == '\\')) {
      text += next == 'n' ? '\n' : '\\';
      ++i;
    } else {
      text += typed[i];
    }
  }
  return text;
}

std::string CheckProgramOptions(const ProgramOptions& options) {
  PreparedOptions prepared;
  return prepareOptions(options, "program.exe", nullptr, prepared);
}

std::string ConvertZip(const std::string& zipPath, const std::string& exePath, const EngineImage& engine,
                       std::vector<std::string>* warnings) {
  return ConvertZip(zipPath, exePath, engine, ProgramOptions(), warnings);
}

std::string ConvertZip(const std::string& zipPath, const std::string& exePath, const EngineImage& engine,
                       const ProgramOptions& options, std::vector<std::string>* warnings,
                       const ConversionProgress& progress) {
  if (zipPath.empty()) return "No zip file is named.";
  if (platform::isFolder(zipPath)) {
    return zipPath + " is a folder, not a zip file.";
  }
  std::uint32_t length = 0;
  switch (LengthOf(zipPath, length)) {
    case TFileLength::cannotOpen:
      return "Cannot open the zip file " + zipPath + ": " + std::strerror(errno);
    case TFileLength::tooLarge:
      return "The zip file " + zipPath + " is 2 GiB or larger, which a program cannot hold.";
    case TFileLength::measured:
      break;
  }
  if (zipPath == exePath || platform::sameFile(zipPath, exePath)) {
    return "The program " + exePath + " would replace the zip file itself; rename the zip file first.";
  }
  // The zip is checked as the program will read it.
  platform::chooseNameCodePage(settings::codePageNumber(options.settings.codePage));
  std::vector<std::string> files;
  ZipVerdict verdict = CheckZip(zipPath, options.settings.run.empty() ? nullptr : &files,
                                options.passwordCheck.empty() ? nullptr : &options.passwordCheck);
  if (!verdict.Refusal.empty()) return verdict.Refusal;
  PreparedOptions prepared;
  const std::string refused = prepareOptions(options, exePath, &files, prepared);
  if (!refused.empty()) return refused;
  if (warnings != nullptr) {
    warnings->insert(warnings->end(), verdict.Warnings.begin(), verdict.Warnings.end());
    const std::string tooLarge = PayloadWarning(zipPath, engine, length);
    if (!tooLarge.empty()) warnings->push_back(tooLarge);
    const std::vector<std::string> unused = IneffectiveOptions(options);
    warnings->insert(warnings->end(), unused.begin(), unused.end());
  }

  // The engine is written under a name of its own and the program made
  // from it goes to the output path in one rename: a file already there is
  // replaced only by a finished program, and stays as it was when anything
  // fails.
  const std::string staging = exePath + ".part";
  const std::string failure = writeEngine(staging, exePath, engine);
  if (failure.empty()) {
    // Only once this run made it: what stood in its way is not ours to remove.
    RegisterCleanupFile(staging);
    SetFatalErrorAlias(staging, "the engine program");
    TWriteProgress observer;
    if (progress) {
      const std::uint64_t expected = std::uint64_t{engine.Size} + length;
      observer = [&progress, expected](std::uint32_t written) { progress(written, expected); };
    }
    // Set back even when the rewriter stops the conversion: a later one on
    // this thread must not call an observer that is gone.
    struct RestoreObserver {
      TWriteProgress previous;
      ~RestoreObserver() { SetWriteProgress(std::move(previous)); }
    } restore{SetWriteProgress(std::move(observer))};
    RewriteResources(staging, exePath, [&](const TResourceSection& section) {
      std::vector<TOrder> orders;
      if (prepared.HasIcon) orders = ReplaceIconOrders(section, prepared.Icon);
      if (!prepared.Version.empty()) {
        for (TOrder& order : ReplaceVersionOrders(section, prepared.Version)) orders.push_back(std::move(order));
      }
      if (options.administrator) {
        for (TOrder& order : AdministratorManifestOrders(section)) orders.push_back(std::move(order));
      }
      const TResourceid rcdata = TResourceid::Numeric(contract::resourceType);
      if (options.clearSettings) {
        orders.push_back(RemoveOrder(rcdata, TResourceid::String(contract::settingsName16), TResourceid(),
                                     "the settings the engine program carries"));
      }
      if (!prepared.Settings.empty()) {
        orders.push_back(AddBytesOrder(rcdata, TResourceid::String(contract::settingsName16), 0, prepared.Settings, "the settings"));
      }
      if (!prepared.Language.empty()) {
        orders.push_back(AddBytesOrder(rcdata, TResourceid::String(contract::languageName16), 0, prepared.Language, "the language table"));
      }
      orders.push_back(AddFileOrder(rcdata, TResourceid::Numeric(contract::archiveId), zipPath, "inproc"));
      return orders;
    });
    SetFatalErrorAlias("", "");
    RemoveFile(staging);
    ForgetCleanupFile(staging);
  }
  return failure;
}

}  // namespace builder
