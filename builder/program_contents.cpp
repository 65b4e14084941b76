#include "builder/program_contents.h"

#include <cstring>

#include "common/engine_contract.h"
#include "common/pe_format.h"
#include "common/program_settings.h"
#include "platform/mapped_file.h"
#include "rewriter/fatal_error.h"
#include "rewriter/icon_file.h"
#include "rewriter/version_resource.h"

namespace builder {

namespace {

constexpr std::uint32_t rtIcon = pe::iconType;
constexpr std::uint32_t rtGroupIcon = pe::groupIconType;
constexpr std::uint32_t rtVersion = pe::versionType;
constexpr std::uint32_t rtManifest = pe::manifestType;
// The manifest the loader reads for a program (CREATEPROCESS_MANIFEST_RESOURCE_ID).
constexpr std::uint32_t programManifestId = 1;
constexpr std::uint16_t machineI386 = 0x14C;
constexpr std::uint16_t machineAmd64 = 0x8664;

const char administratorLevel[] = "requireAdministrator";

// Where the value of the level attribute of requestedExecutionLevel lies in
// `manifest`: [at, at + length). False when the element or its attribute
// is missing. Attribute values are quoted with ' or ", and the element ends
// at the first '>'.
bool findLevel(const std::string& manifest, std::size_t& at, std::size_t& length) {
  const std::size_t element = manifest.find("<requestedExecutionLevel");
  if (element == std::string::npos) return false;
  const std::size_t end = manifest.find('>', element);
  if (end == std::string::npos) return false;
  for (std::size_t name = manifest.find("level", element); name != std::string::npos && name < end;
       name = manifest.find("level", name + 1)) {
    // "level" alone, not the end of "requestedExecutionLevel" or another name.
    const char before = manifest[name - 1];
    if (before != ' ' && before != '\t' && before != '\r' && before != '\n') continue;
    std::size_t cursor = name + 5;
    while (cursor < end && (manifest[cursor] == ' ' || manifest[cursor] == '\t')) ++cursor;
    if (cursor >= end || manifest[cursor] != '=') continue;
    ++cursor;
    while (cursor < end && (manifest[cursor] == ' ' || manifest[cursor] == '\t')) ++cursor;
    if (cursor >= end || (manifest[cursor] != '"' && manifest[cursor] != '\'')) return false;
    const std::size_t close = manifest.find(manifest[cursor], cursor + 1);
    if (close == std::string::npos || close > end) return false;
    at = cursor + 1;
    length = close - at;
    return true;
  }
  return false;
}

const TResource* findResource(const TResourceSection* section, const TResourceid& type, const TResourceid& id) {
  if (section == nullptr) return nullptr;
  const TResource* first = nullptr;
  for (const TResource& resource : section->Resources) {
    if (resource.Type == type && resource.Id == id && (first == nullptr || resource.Language < first->Language)) {
      first = &resource;
    }
  }
  return first;
}

const TResource* programManifest(const ProgramResources& program) {
  const TResource* manifest =
      program.Find(TResourceid::Numeric(rtManifest), TResourceid::Numeric(programManifestId));
  return manifest != nullptr ? manifest : program.FirstOfType(TResourceid::Numeric(rtManifest));
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// The icon line(s) of the program's first icon group, each image checked
// against the RT_ICON resources it names.
void describeIcon(const ProgramResources& program, std::string& text) {
  const TResource* group = program.FirstOfType(TResourceid::Numeric(rtGroupIcon));
  if (group == nullptr) {
    text += "icon: none\n";
    return;
  }
  std::vector<IconGroupImage> images;
  const std::string why = ReadIconGroup(program.Bytes(*group), images);
  if (!why.empty()) {
    text += "icon: damaged (" + why + ")\n";
    return;
  }
  for (const IconGroupImage& image : images) {
    if (program.Find(TResourceid::Numeric(rtIcon), TResourceid::Numeric(image.Id)) == nullptr) {
      text += "icon: damaged (its group lists image " + std::to_string(image.Id) + ", which the program lacks)\n";
      return;
    }
  }
  for (const IconGroupImage& image : images) {
    text += "icon: " + std::to_string(image.Width) + "x" + std::to_string(image.Height) +
            (image.BitCount != 0 ? ", " + std::to_string(image.BitCount) + " bits" : std::string()) + "\n";
  }
}

// The bytes that make the program's icon (its first group and the images
// it lists) and its version resource, to tell an engine's own from a
// sender's.
std::string iconBytes(const ProgramResources& program) {
  const TResource* group = program.FirstOfType(TResourceid::Numeric(rtGroupIcon));
  if (group == nullptr) return {};
  std::string bytes = program.Bytes(*group);
  std::vector<IconGroupImage> images;
  ReadIconGroup(bytes, images);
  for (const IconGroupImage& image : images) {
    const TResource* found = program.Find(TResourceid::Numeric(rtIcon), TResourceid::Numeric(image.Id));
    if (found != nullptr) bytes += program.Bytes(*found);
  }
  return bytes;
}

std::string versionBytes(const ProgramResources& program) {
  const TResource* version = program.FirstOfType(TResourceid::Numeric(rtVersion));
  return version != nullptr ? program.Bytes(*version) : std::string();
}

void describeSettings(const ProgramResources& program, std::string& text) {
  const TResource* carried = program.Find(TResourceid::Numeric(contract::resourceType),
                                          TResourceid::String(contract::settingsName16));
  if (carried == nullptr) {
    text += "settings: none\n";
    return;
  }
  const std::string bytes = program.Bytes(*carried);
  settings::ProgramSettings read;
  std::string reason;
  if (!settings::ParseSettings(bytes.data(), bytes.size(), read, reason)) {
    text += "settings: unreadable, the program ignores them (" + reason + ")\n";
    return;
  }
  // The lines as the README writes them, escapes and all: a message's line
  // break stays on its line.
  const std::string formatted = settings::FormatSettings(read);
  std::size_t at = formatted.find('\n') + 1;
  if (at == formatted.size()) text += "settings: none set\n";
  while (at < formatted.size()) {
    const std::size_t end = formatted.find('\n', at);
    text += "setting: " + formatted.substr(at, end - at) + "\n";
    at = end + 1;
  }
  if (!reason.empty()) text += "settings: read, with something ignored (" + reason + ")\n";
}

void describeVersion(const ProgramResources& program, std::string& text) {
  const TResource* version = program.FirstOfType(TResourceid::Numeric(rtVersion));
  if (version == nullptr) {
    text += "version: none\n";
    return;
  }
  std::vector<std::pair<std::string, std::string>> strings;
  const std::string why = ReadVersionStrings(program.Bytes(*version), strings);
  if (!why.empty()) {
    text += "version: damaged (" + why + ")\n";
    return;
  }
  if (strings.empty()) text += "version: no strings\n";
  for (const auto& [key, value] : strings) text += "version: " + key + "=" + value + "\n";
}

}  // namespace

std::string ManifestExecutionLevel(const std::string& manifest) {
  std::size_t at = 0, length = 0;
  return findLevel(manifest, at, length) ? manifest.substr(at, length) : std::string();
}

bool WithExecutionLevel(const std::string& manifest, const std::string& level, std::string& changed) {
  std::size_t at = 0, length = 0;
  if (!findLevel(manifest, at, length)) return false;
  changed = manifest.substr(0, at) + level + manifest.substr(at + length);
  return true;
}

std::vector<TOrder> AdministratorManifestOrders(const TResourceSection& section) {
  const TResourceid type = TResourceid::Numeric(rtManifest);
  const TResource* manifest = findResource(&section, type, TResourceid::Numeric(programManifestId));
  std::string changed;
  if (manifest == nullptr || !WithExecutionLevel(manifest->ReadBytes(), administratorLevel, changed)) {
    FatalError("The engine program has no manifest naming an execution level, which administrator rights are "
               "asked in");
  }
  TOrder order = AddBytesOrder(type, manifest->Id, manifest->Language, changed, "the manifest");
  order.CodePage = manifest->CodePage;
  return {order};
}

ProgramResources::ProgramResources(const std::string& path) {
  const std::uint32_t size = MeasureFile(path, "program");
  image_.reset(new TExeImage(TSad(path, 0), size));
  image_->ReadOnly = true;
  image_->Unpack();
  if (image_->ResourceSection != nullptr) image_->ResourceSection->Unpack();
}

ProgramResources::ProgramResources(const EngineImage& engine) {
  // Only read through the location: the engine's bytes stay const.
  auto* data = const_cast<std::uint8_t*>(engine.Data);
  image_.reset(new TExeImage(TSad::Memory(data), static_cast<std::uint32_t>(engine.Size)));
  image_->ReadOnly = true;
  image_->Unpack();
  if (image_->ResourceSection != nullptr) image_->ResourceSection->Unpack();
}

const TResource* ProgramResources::Find(const TResourceid& type, const TResourceid& id) const {
  return findResource(image_->ResourceSection, type, id);
}

const TResource* ProgramResources::FirstOfType(const TResourceid& type) const {
  return image_->ResourceSection != nullptr ? image_->ResourceSection->FirstOfType(type) : nullptr;
}

std::string ProgramResources::Bytes(const TResource& resource) const { return resource.ReadBytes(); }

namespace {

// The program's archive checked as the engine will read it, or why it is no
// program the builder made.
bool checkCarriedArchive(const ProgramResources& program, const std::string& path, ZipVerdict& verdict,
                         std::string& why) {
  const TResource* archive = program.Find(TResourceid::Numeric(contract::resourceType),
                                          TResourceid::Numeric(contract::archiveId));
  if (archive == nullptr) {
    why = path + " is not a program made by morvane: it carries no archive (RCDATA 1)";
    return false;
  }
  // The archive is read where it lies in the file, as the engine reads it
  // where it lies in memory: a large one is not copied.
  platform::MappedFile mapped;
  if (!mapped.open(path)) {
    why = "Cannot read the program " + path;
    return false;
  }
  const std::uint32_t offset = archive->Source.Offset;
  if (offset > mapped.size() || archive->Size > mapped.size() - offset) {
    why = path + ": its archive lies past the end of the file";
    return false;
  }
  verdict = CheckArchive("RCDATA 1", mapped.data() + offset, archive->Size);
  if (!verdict.Refusal.empty()) {
    why = path + " carries an archive its program cannot extract: " + verdict.Refusal;
    return false;
  }
  return true;
}

}  // namespace

bool DescribeProgram(const std::string& path, std::string& text, std::string& why) {
  const ProgramResources program(path);
  ZipVerdict verdict;
  if (!checkCarriedArchive(program, path, verdict, why)) return false;
  const TResource* archive = program.Find(TResourceid::Numeric(contract::resourceType),
                                          TResourceid::Numeric(contract::archiveId));

  const TExeImage& image = program.Image();
  const std::uint16_t machine = pe::get<pe::FileHeader::Machine>(image.FileHeader);
  std::string engine = "machine " + Hex(machine);
  if (machine == machineI386 && !image.Pe32Plus) engine = "x86";
  if (machine == machineAmd64 && image.Pe32Plus) engine = "x64";
  text = "program: " + path + "\n";
  text += "engine: " + engine + "\n";
  text += "archive: " + std::to_string(verdict.Entries) + (verdict.Entries == 1 ? " entry, " : " entries, ") +
          std::to_string(archive->Size) + " bytes (" + std::to_string(verdict.UncompressedSize) +
          " bytes uncompressed)\n";
  describeSettings(program, text);
  describeIcon(program, text);
  describeVersion(program, text);
  const TResource* language = program.Find(TResourceid::Numeric(contract::resourceType),
                                           TResourceid::String(contract::languageName16));
  text += language != nullptr ? "language table: carried, " + std::to_string(language->Size) + " bytes\n"
                              : std::string("language table: none\n");
  const TResource* manifest = programManifest(program);
  const std::string level = manifest != nullptr ? ManifestExecutionLevel(program.Bytes(*manifest)) : std::string();
  text += "execution level: " +
          (manifest == nullptr ? std::string("none (no manifest)") : level.empty() ? std::string("not named") : level) +
          "\n";
  text += std::string("signed: ") + (image.Signed() ? "yes (it has a security directory)" : "no") + "\n";
  return true;
}

std::string KeepFromProgram(const std::string& path, ProgramOptions& options, std::string& kept,
                            const std::vector<EngineImage>& ownEngines) {
  kept.clear();
  const ProgramResources program(path);
  // Only a program that carries an archive its engine extracts is one the
  // builder made; any other, even one with an RCDATA 1 of its own, is an
  // engine as it is.
  ZipVerdict verdict;
  std::string notMade;
  if (!checkCarriedArchive(program, path, verdict, notMade)) return {};
  bool engineIcon = false, engineVersion = false;
  for (const EngineImage& engine : ownEngines) {
    const ProgramResources own(engine);
    engineIcon = engineIcon || iconBytes(own) == iconBytes(program);
    engineVersion = engineVersion || versionBytes(own) == versionBytes(program);
  }
  std::vector<std::string> parts;

  const TResource* carried = program.Find(TResourceid::Numeric(contract::resourceType),
                                          TResourceid::String(contract::settingsName16));
  if (carried != nullptr && !options.clearSettings) {
    const std::string bytes = program.Bytes(*carried);
    settings::ProgramSettings old;
    std::string reason;
    if (!settings::ParseSettings(bytes.data(), bytes.size(), old, reason) || !reason.empty()) {
      return path + " carries settings that cannot be taken over (" + reason +
             "); --clear-settings starts without them";
    }
    settings::ProgramSettings& wanted = options.settings;
    std::vector<std::string> keys;
    for (const settings::SettingsKey& key : settings::settingsKeys) {
      if (key.text == nullptr || !(wanted.*key.text).empty() || (old.*key.text).empty()) continue;
      wanted.*key.text = old.*key.text;
      keys.push_back(key.name);
    }
    if (!wanted.runWait && old.runWait) {
      wanted.runWait = true;
      keys.push_back("run-wait");
    }
    if (!wanted.cleanup && old.cleanup) {
      wanted.cleanup = true;
      keys.push_back("cleanup");
    }
    if (wanted.silent == settings::Silent::off && old.silent != settings::Silent::off) {
      wanted.silent = old.silent;
      keys.push_back("silent");
    }
    if (!keys.empty()) parts.push_back("settings " + joined(keys, ", "));
  }

  if (options.iconPath.empty() && !engineIcon && program.FirstOfType(TResourceid::Numeric(rtGroupIcon)) != nullptr) {
    parts.push_back("the icon");
  }

  const TResource* version = engineVersion ? nullptr : program.FirstOfType(TResourceid::Numeric(rtVersion));
  if (version != nullptr && !options.versionInfo.empty()) {
    std::vector<std::pair<std::string, std::string>> strings;
    const std::string why = ReadVersionStrings(program.Bytes(*version), strings);
    if (!why.empty()) return path + ": " + why;
    // The strings given come after the kept ones: a key given twice takes
    // its last value.
    std::vector<std::pair<std::string, std::string>> merged;
    std::vector<std::string> keys;
    for (const auto& [key, value] : strings) {
      const std::string known = CanonicalVersionKey(key);
      bool given = false;
      for (const auto& pair : options.versionInfo) given = given || CanonicalVersionKey(pair.first) == known;
      if (known.empty() || given) continue;
      merged.emplace_back(known, value);
      keys.push_back(known);
    }
    if (!keys.empty()) parts.push_back("version strings " + joined(keys, ", "));
    merged.insert(merged.end(), options.versionInfo.begin(), options.versionInfo.end());
    options.versionInfo = std::move(merged);
  } else if (version != nullptr) {
    parts.push_back("the version information");
  }

  if (options.languagePath.empty() &&
      program.Find(TResourceid::Numeric(contract::resourceType), TResourceid::String(contract::languageName16)) !=
          nullptr) {
    parts.push_back("the language table");
  }
  const TResource* manifest = programManifest(program);
  if (!options.administrator && manifest != nullptr &&
      ManifestExecutionLevel(program.Bytes(*manifest)) == administratorLevel) {
    parts.push_back("its request for administrator rights");
  }
  kept = joined(parts, "; ");
  return {};
}

}  // namespace builder
