#include "extractor/extraction.h"

#include <cstring>
#include <utility>

#include "archive/zip_archive.h"
#include "common/engine_contract.h"
#include "common/paths.h"
#include "common/texts.h"
#include "extractor/extraction_queue.h"
#include "platform/platform.h"
#include "platform/private_folder.h"
#include "platform/threads.h"
#include "platform/zone_identifier.h"

namespace {

using paths::fileNamePart;
using paths::isSeparator;

// 64-bit divisions would bring libgcc's helpers into the x86 engine:
// decimal and the two functions below do without.

// done × 100 / count for the progress, done at most count: the quotient is
// below 128, so seven steps of long division find it.
int percentOf(std::uint64_t done, std::uint64_t count) {
  std::uint64_t rest = done * 100;
  int percent = 0;
  for (int bit = 6; bit >= 0; --bit) {
    if ((count << bit) <= rest) {
      rest -= count << bit;
      percent |= 1 << bit;
    }
  }
  return percent;
}

// Appended in place: each piece of a date made a string of its own and
// joined with + would cost the engine a temporary and its destruction.
void appendTwoDigits(std::string& text, unsigned value, const std::string& separator) {
  text += static_cast<char>('0' + value % 100 / 10);
  text += static_cast<char>('0' + value % 10);
  text += separator;
}

bool isFile(platform::PathKind kind) {
  return kind == platform::PathKind::file || kind == platform::PathKind::readOnlyFile;
}

char folded(char c) { return c == '/' ? '\\' : c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `path` begins with `start`, the way Windows compares names:
// letter case and separators aside.
bool beginsWith(const std::string& path, const std::string& start) {
  if (path.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (folded(path[i]) != folded(start[i])) return false;
  }
  return true;
}

// The bytes of the entries up to one ending at `dataEnd` are read: a mapped
// archive need not keep them in memory. Done every few megabytes.
void releaseRead(platform::MappedFile* file, const void* bytes, std::int64_t size, std::int64_t& released,
                 std::int64_t dataEnd) {
  if (file == nullptr || dataEnd <= released + EngineCommands::releaseStep || dataEnd > size) return;
  file->release(static_cast<const std::uint8_t*>(bytes) + released, static_cast<std::size_t>(dataEnd - released));
  released = dataEnd;
}

// The caller's side of an extraction: messages in archive order, and the
// caller's messages handled while the workers work.
class ExtractionReports : public ExtractionQueue::Client {
 public:
  ExtractionReports(EngineCommands& commands, ui::TApplication& application, const void* bytes, std::uint32_t size)
      : commands_(commands), application_(application), bytes_(bytes), size_(size) {}

  void finished(ExtractionJob& job) override {
    if (job.text >= 0 || job.result != resultOk) {
      const int text = job.text >= 0 ? job.text : textUnzipFailed;
      commands_.noteFailure(job.name, text, job.why);
      commands_.report(text, job.name, job.why);
    } else if (job.kept) {
      commands_.Counts.skipped += 1;
    } else {
      commands_.Counts.extracted += 1;
      commands_.noteWritten(job.path);
    }
    releaseRead(commands_.ArchiveFile, bytes_, size_, released_, job.dataEnd);
  }
  void waiting() override { application_.ProcessMessages(); }

 private:
  EngineCommands& commands_;
  ui::TApplication& application_;
  const void* bytes_;
  std::int64_t size_;
  std::int64_t released_ = 0;
};

}  // namespace

const char* nextText(const char* text) { return text + std::strlen(text) + 1; }

// Every number the engine shows goes through here, each digit found by
// subtracting its power of ten: std::to_string would bring its own
// conversion and digit table for each integer type.
std::string decimal(std::uint64_t value) {
  std::uint64_t powers[20] = {1};
  int count = 1;
  while (count < 20 && powers[count - 1] * 10 <= value) {
    powers[count] = powers[count - 1] * 10;
    count += 1;
  }
  std::string text;
  while (count > 0) {
    const std::uint64_t power = powers[--count];
    char digit = '0';
    while (value >= power) {
      value -= power;
      digit += 1;
    }
    text += digit;
  }
  return text;
}

std::string formatSize(std::uint64_t bytes) {
  // The unit by the count of decimal digits, three to a unit; the value by
  // powers of 1024.
  static const char units[4][4] = {" B", " KB", " MB", " GB"};
  std::string text = decimal(bytes);
  const std::size_t unit = (text.size() - 1) / 3;
  if (unit >= 4) return text;
  if (unit > 0) text = decimal(bytes >> (10 * unit));
  text += units[unit];
  return text;
}

std::string dateText(std::uint64_t fileTime, const std::string& dateSeparator, const std::string& timeSeparator) {
  platform::CalendarTime time;
  if (!platform::fileTimeToLocalCalendar(fileTime, time)) return std::string();
  std::string text;
  appendTwoDigits(text, time.day, dateSeparator);
  appendTwoDigits(text, time.month, dateSeparator);
  text += decimal(time.year);
  text += ' ';
  appendTwoDigits(text, time.hour, timeSeparator);
  appendTwoDigits(text, time.minute, std::string());
  return text;
}

ui::TListItem listingRow(const TZipItem& item, const std::string& dateSeparator, const std::string& timeSeparator) {
  ui::TListItem row;
  row.Caption = item.name;
  // Each text moved into its place: from a braced list, each would be
  // copied, in code the engine would carry.
  row.SubItems.resize(3);
  row.SubItems[0] = decimal(item.compressedSize);
  row.SubItems[1] = decimal(item.uncompressedSize);
  row.SubItems[2] = dateText(item.creationTime, dateSeparator, timeSeparator);
  row.ImageIndex = (item.attributes & platform::attributeFolder) != 0 ? 0 : 1;
  return row;
}

unsigned readableCodePage(const std::string& text) {
  const unsigned codePage = settings::codePageNumber(text);
  return codePage != 0 && platform::canReadCodePage(codePage) ? codePage : 0;
}

std::string totalsText(const ListingTotals& totals) {
  std::string text = "Total : ";
  text += decimal(totals.files);
  text += " files, ";
  text += formatSize(totals.size);
  return text;
}

EngineCommands::EngineCommands(ui::TApplication& application, std::string programPath, ArchiveLocator locator)
    : StartProgram(platform::startProgram),
      RemoveTree(platform::removeFolderTree),
      application_(application),
      programPath_(std::move(programPath)),
      locator_(std::move(locator)) {}

// --- Start-up --------------------------------------------------------------

std::string EngineCommands::programName() const {
  std::string name = fileNamePart(programPath_);
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  return name;
}

platform::IniFile EngineCommands::start(std::string& destination) {
  // What was downloaded stays marked so once extracted.
  Zone = platform::readZoneIdentifier(programPath_);
  loadSettings();
  // A code page this system cannot convert would make every name stored
  // without the UTF-8 flag unreadable: its own OEM code page reads them
  // then (the builder refuses one its own system cannot convert).
  platform::chooseNameCodePage(readableCodePage(Settings.codePage));
  platform::IniFile language = languageFile();
  readMessages(language);
  if (!Settings.dest.empty()) destination = expandedDestination();
  if (!settingsProblem.empty()) say(settingsProblem);
  return language;
}

void EngineCommands::loadSettings() {
  const void* bytes = nullptr;
  std::uint32_t size = 0;
  if (!CarriedResource || !CarriedResource(contract::settingsName, bytes, size)) return;
  std::string reason;
  // A text that cannot be read is ignored whole: the program works as one
  // built without settings, and says why.
  const bool read = settings::ParseSettings(static_cast<const char*>(bytes), size, Settings, reason);
  if (!read || !reason.empty()) {
    settingsProblem = read ? "Settings: " : texts::get(texts::settingsIgnored);
    settingsProblem += reason;
  }
}

std::string EngineCommands::expandedDestination() {
  settings::KnownFolders folders;
  folders.temp = platform::temporaryFolder();
  folders.desktop = platform::userFolder(platform::UserFolder::desktop);
  folders.documents = platform::userFolder(platform::UserFolder::documents);
  folders.downloads = platform::userFolder(platform::UserFolder::downloads);
  folders.programDir = paths::folderPart(programPath_);
  if (folders.programDir.size() > 1 && isSeparator(folders.programDir.back())) folders.programDir.pop_back();
  folders.name = programName();
  std::string destination, missing;
  if (!settings::ExpandDestination(Settings.dest, folders, destination, missing)) {
    settingsProblem = texts::get(texts::noFolderFor);
    settingsProblem += missing;
    settingsProblem += texts::get(texts::onThisSystem);
    return std::string();
  }
  return destination;
}

std::string EngineCommands::languageFilePath() const {
  const std::string name = fileNamePart(programPath_);
  std::string path = programPath_.substr(0, programPath_.size() - name.size());
  path += contract::languageFileName;
  return path;
}

platform::IniFile EngineCommands::languageFile() const {
  // The table the program carries is its sender's texts: a selvik.lng lying
  // beside it (in a Downloads folder, where anyone may have put one) is not
  // read then. The plain engine, which carries none, reads the file.
  const void* carried = nullptr;
  std::uint32_t carriedSize = 0;
  if (!CarriedResource || !CarriedResource(contract::languageName, carried, carriedSize) || carried == nullptr) {
    carriedSize = 0;
  }
  return platform::IniFile(carriedSize != 0 ? std::string() : languageFilePath(),
                           std::string(static_cast<const char*>(carried), carriedSize));
}

void EngineCommands::readMessages(const platform::IniFile& language) {
  static_assert(texts::messageDefaultsCount == textCount, "a default for each text");
  const char* text = texts::get(texts::messageDefaults);
  for (int key = 0; key < textCount; ++key, text = nextText(text)) {
    Strings[key] = language.readString("String", decimal(static_cast<unsigned>(key)), text);
  }
}

// --- Reports ---------------------------------------------------------------

void EngineCommands::report(int text, const std::string& entryName, failure::Reason reason) {
  if (text <= textEmpty) {
    archiveFailed = true;
  } else if (text == textCorrupted || text == textUnzipFailed) {
    entryFailed = true;
  }
  if (OnOutcome) OnOutcome(EntryOutcome{text, Strings[text], entryName, reason});
}

void EngineCommands::say(const std::string& text) {
  const std::string noEntry;
  if (OnOutcome) OnOutcome(EntryOutcome{-1, text, noEntry, failure::Reason::none});
}

void EngineCommands::progress(std::uint64_t done, std::uint64_t count) {
  if (OnProgress) OnProgress(count == 0 ? 0 : percentOf(done, count));
}

// --- Opening and listing ---------------------------------------------------

TZipArchive* EngineCommands::open() {
  const void* bytes = nullptr;
  std::uint32_t size = 0;
  switch (locator_(bytes, size)) {
    case platform::EmbeddedArchive::notIncluded: report(textNotIncluded); return nullptr;
    case platform::EmbeddedArchive::cannotLoad: report(textCannotLoad); return nullptr;
    case platform::EmbeddedArchive::cannotLock: report(textCannotLock); return nullptr;
    case platform::EmbeddedArchive::found: break;
  }
  ZipResult result;
  TZipArchive* handle = openArchive(bytes, size, result);
  if (handle == nullptr) report(textCannotOpen);
  archiveBytes_ = bytes;
  archiveSize_ = size;
  return handle;
}

std::int32_t EngineCommands::openAndCount(TZipArchive*& handle) {
  handle = open();
  if (handle == nullptr) return 0;
  TZipItem item;
  const bool counted = getItem(handle, -1, item) == resultOk;
  if (!counted || item.index <= 0) {
    closeArchive(handle);
    handle = nullptr;
    report(counted ? textEmpty : textNoCount);
    return 0;
  }
  return item.index;
}

bool EngineCommands::list(Callback<void(const TZipItem& item)> onEntry, ListingTotals& totals) {
  TZipArchive* handle;
  const std::int32_t count = openAndCount(handle);
  if (handle == nullptr) return false;
  // Sizes are unsigned 32-bit and the totals 64-bit, so no entry or sum of
  // entries is ever shown negative.
  totals = ListingTotals();
  TZipItem item;
  for (std::int32_t index = 0; index < count; ++index) {
    application_.ProcessMessages();
    failure::Reason why = failure::Reason::none;
    if (getItem(handle, index, item, &why) != resultOk) {
      report(textCorrupted, std::string(), why);
      continue;
    }
    onEntry(item);
    if ((item.attributes & platform::attributeFolder) == 0) {
      totals.files += 1;
      totals.size += item.uncompressedSize;
    }
  }
  closeArchive(handle);
  return true;
}

void EngineCommands::test() {
  Cancelled = false;
  TZipArchive* handle;
  const std::int32_t count = openAndCount(handle);
  if (handle == nullptr) return;
  TZipItem item;
  std::int64_t released = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    application_.ProcessMessages();
    if (Cancelled) break;
    progress(static_cast<std::uint32_t>(i) + 1, static_cast<std::uint32_t>(count));
    failure::Reason why = failure::Reason::none;
    if (getItem(handle, i, item, &why) != resultOk) {
      report(textCorrupted, std::string(), why);
      continue;
    }
    const std::int64_t dataEnd = itemDataOffset(handle, i) + item.compressedSize;
    if (testItem(handle, i, &why, password()) != resultOk) report(textUnzipFailed, item.name, why);
    releaseRead(ArchiveFile, archiveBytes_, archiveSize_, released, dataEnd);
  }
  closeArchive(handle);
  progress(0, 0);
}

// --- Extraction ------------------------------------------------------------

failure::Reason EngineCommands::targetProblem(const ExtractionRequest& request, const std::string& name,
                                              std::string& path) {
  std::string relative = name;
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  if (!request.withFolders) relative = fileNamePart(relative);
  const failure::Reason problem = paths::entryNameProblem(relative, platform::nameRules);
  if (problem != failure::Reason::none) return problem;
  const std::string& folder = request.destination;
  if (folder.empty()) {
    path = relative;
  } else {
    path = folder + (folder.back() == '\\' ? "" : "\\") + relative;
  }
  return failure::Reason::none;
}

bool EngineCommands::mayWrite(Existing existing, const std::string& path, const std::string& name) {
  if (!isFile(platform::pathKind(path))) return true;
  if (existing != Existing::ask) return existing != Existing::keep;
  // The name as stored: "docs/README.txt" tells which of several
  // README.txt is meant.
  std::string text = Strings[textOverwrite1];
  text += name;
  text += Strings[textOverwrite2];
  switch (application_.Confirm(text)) {
    case ui::Answer::no: return false;
    case ui::Answer::noToAll: answeredForAll_ = Existing::keep; return false;
    case ui::Answer::cancel: Cancelled = true; return false;
    case ui::Answer::yesToAll: answeredForAll_ = Existing::replace; return true;
    // Yes, and a box closed without a choice, as it always did.
    default: return true;
  }
}

unsigned EngineCommands::workerCount(Existing existing) const {
  // A question may come between two entries only when asking.
  if (existing == Existing::ask) return 0;
  const unsigned processors = platform::processorCount();
  if (processors < 2) return 0;
  return processors < maximumWorkers ? processors : maximumWorkers;
}

bool EngineCommands::findEntry(TZipArchive* handle, const ExtractionRequest& request, std::size_t i,
                               ExtractionJob& job) {
  if (!request.everyEntry) {
    job.name = request.names[i];
    if (findItem(handle, job.name.c_str(), false, &job.index, nullptr) == resultOk) return true;
  } else {
    TZipItem item;
    job.index = static_cast<std::int32_t>(i);
    if (getItem(handle, job.index, item, &job.why) == resultOk) {
      job.name = item.name;
      return true;
    }
  }
  job.text = textCorrupted;
  return false;
}

bool EngineCommands::linkInTheWay(const std::string& destination, const std::string& path) const {
  // Each level below the destination that is there already, the entry's own
  // name included: a link there would take what is written elsewhere. The
  // levels of the folder the entry before went to were looked at then.
  std::size_t level = destination.size();
  if (paths::folderEnd(path) == madeFolder_.size() && path.compare(0, madeFolder_.size(), madeFolder_) == 0) {
    level = madeFolder_.size();
  }
  for (;;) {
    const std::size_t next = path.find('\\', level + 1);
    if (platform::isLink(path.substr(0, next))) return true;
    if (next == std::string::npos) return false;
    level = next;
  }
}

bool EngineCommands::mayExtract(const ExtractionRequest& request, Existing existing, ExtractionJob& job,
                                ExtractionQueue& queue) {
  failure::Reason refused = targetProblem(request, job.name, job.path);
  if (refused == failure::Reason::none && linkInTheWay(request.destination, job.path)) {
    refused = failure::Reason::linkInTheWay;
  }
  if (refused != failure::Reason::none) {
    job.text = textUnzipFailed;
    job.why = refused;
    return false;
  }
  if (existing != Existing::ask) return true;
  queue.drain();
  if (mayWrite(Existing::ask, job.path, job.name)) return true;
  job.kept = true;
  return false;
}

void EngineCommands::makeFolderOf(ExtractionJob& job, ExtractionQueue& queue) {
  // The tree changes only between the workers' files: folders are made
  // with no file in the making, so that what is in the way of what is the
  // same as one entry at a time.
  std::string folder = paths::folderPart(job.path);
  if (folder.empty() || platform::pathTooLong(folder)) return;
  // Entries of one folder follow each other: it is looked for once.
  if (folder != madeFolder_) {
    if (platform::pathKind(folder) != platform::PathKind::folder) {
      queue.drain();
      platform::createFolderPath(folder);
    }
    // One attempt: what stood in its way still does.
    madeFolder_ = std::move(folder);
  }
  job.options.folderMade = true;
}

void EngineCommands::extractEntries(TZipArchive* handle, std::size_t count, ExtractionRequest& request) {
  madeFolder_.clear();
  Cancelled = false;
  // The folders made of folder entries, each as its path followed by its
  // creation, access and write times: the engine already holds lists of
  // strings, and a list of its own would cost it more than this.
  std::vector<std::string> folders;
  ExtractionReports reports(*this, application_, archiveBytes_, archiveSize_);
  ExtractionQueue queue(handle, archiveBytes_, archiveSize_, workerCount(request.existing), reports);
  for (std::size_t i = 0; i < count; ++i) {
    application_.ProcessMessages();
    // What the workers have begun they finish: no file is left half-written.
    if (Cancelled) break;
    if (request.update) request.update(request);
    progress(i + 1, count);
    // An answer for all, once given, stands for what the list asks.
    const Existing existing = request.existing == Existing::ask ? answeredForAll_ : request.existing;
    ExtractionJob& job = queue.next();
    const bool found = findEntry(handle, request, i, job);
    if (found) CurrentEntry = job.name;
    if (!found || !mayExtract(request, existing, job, queue)) {
      queue.submit(false);
      continue;
    }
    TZipItem item;
    const bool known = getItem(handle, job.index, item) == resultOk;
    job.options.place = itemPlace(handle, job.index);
    job.options.keepExisting = existing == Existing::keep;
    // Whatever the archive says, what is extracted is never read-only,
    // hidden or system.
    job.options.normalAttributes = true;
    job.options.zone = &Zone;
    job.options.password = password();
    if (known) {
      job.dataEnd = itemDataOffset(handle, job.index) + item.compressedSize;
      job.size = item.uncompressedSize;
    }
    makeFolderOf(job, queue);
    if (known && (item.attributes & platform::attributeFolder) != 0) {
      queue.drain();
      job.result = unzipItemWith(handle, job.index, job.path.c_str(), job.options, &job.why, &job.kept);
      // Without its folders an entry's folder is the destination itself,
      // whose times are not the archive's.
      if (job.result == resultOk && request.withFolders) {
        folders.push_back(job.path);
        for (const platform::FileTime* time : {&item.creationTime, &item.accessTime, &item.writeTime}) {
          folders.back().append(reinterpret_cast<const char*>(time), sizeof *time);
        }
      }
      queue.submit(false);
      continue;
    }
    queue.submit(true);
  }
  queue.drain();
  // Each file made in a folder changes its times: the archive's are set
  // once nothing more is written into it.
  for (std::string& folder : folders) {
    platform::FileTime times[3];
    const std::size_t pathLength = folder.size() - sizeof times;
    std::memcpy(times, folder.data() + pathLength, sizeof times);
    folder.resize(pathLength);
    platform::setFolderTimes(folder, times);
  }
  CurrentEntry.clear();
  progress(0, 0);
}

bool EngineCommands::extract(ExtractionRequest& request) {
  // The outcome is this command's; what earlier ones met still counts for
  // the exit status.
  const bool archiveFailedBefore = archiveFailed;
  const bool entryFailedBefore = entryFailed;
  archiveFailed = entryFailed = false;
  Cancelled = false;
  Counts = ExtractionCounts();
  FailedEntries.clear();
  answeredForAll_ = Existing::ask;
  // The run command's program, as this extraction would write it.
  runWritten_ = false;
  std::string arguments;
  runProgram(request.destination, runTarget_, arguments);
  TZipArchive* handle = nullptr;
  std::size_t count = request.names.size();
  if (request.everyEntry) {
    count = static_cast<std::size_t>(openAndCount(handle));
  } else if (count > 0) {
    handle = open();
  }
  if (handle != nullptr) {
    Counts.archiveRead = true;
    extractEntries(handle, count, request);
    closeArchive(handle);
  }
  const bool complete = !archiveFailed && !entryFailed && !Cancelled;
  archiveFailed = archiveFailed || archiveFailedBefore;
  entryFailed = entryFailed || entryFailedBefore;
  return complete;
}

void EngineCommands::noteFailure(const std::string& name, int text, failure::Reason reason) {
  if (Counts.failed++ >= failureListLength) return;
  FailedEntries += name;
  FailedEntries += ": ";
  // The console's reason where there is one, the window's text otherwise.
  FailedEntries += reason != failure::Reason::none ? failure::text(reason) : Strings[text].c_str();
  FailedEntries += '\n';
}

std::string EngineCommands::countsText(const std::string& destination) const {
  // Each count is followed by its text: one loop, where each piece written
  // out would cost the engine its own code.
  const std::uint32_t counts[] = {Counts.extracted, Counts.skipped, Counts.failed};
  std::string text;
  if (Cancelled) text = Strings[textCancelled];
  for (int count = 0; count < 3; ++count) {
    text += decimal(counts[count]);
    text += Strings[textExtracted + count];
  }
  if (destination.empty()) {
    text += platform::currentFolder();
  } else {
    text += destination;
  }
  return text;
}

std::string EngineCommands::failuresText() const {
  if (Counts.failed == 0) return std::string();
  std::string text = Strings[textFailedEntries];
  text += "\n\n";
  text += FailedEntries;
  if (Counts.failed > failureListLength) {
    text += Strings[textMoreFailed1];
    text += decimal(Counts.failed - failureListLength);
    text += Strings[textMoreFailed2];
  }
  return text;
}

void EngineCommands::refuseRun(const std::string& why) {
  runFailed = true;
  say(why);
}

bool EngineCommands::runProgram(const std::string& folder, std::string& path, std::string& arguments) const {
  // The settings were checked when written, but are read from a file that
  // may have been changed since: the program must still lie inside the
  // destination, and is never looked for anywhere else.
  std::string program;
  path.clear();
  if (!settings::SplitRunCommand(Settings.run, program, arguments)) return false;
  for (char& c : program) {
    if (c == '/') c = '\\';
  }
  path = folder;
  if (!path.empty() && !isSeparator(path.back())) path += '\\';
  path += program;
  return true;
}

void EngineCommands::noteWritten(const std::string& path) {
  if (path.size() == runTarget_.size() && beginsWith(path, runTarget_)) runWritten_ = true;
}

bool EngineCommands::prepareRunDestination(std::string& destination) {
  // Both systems' temporary folder ends with a separator.
  const std::string temporary = platform::temporaryFolder();
  std::string folder;
  runFolder_.clear();
  if (!platform::isAbsolutePath(destination)) {
    folder = platform::currentFolder();
    folder += '\\';
  }
  folder += destination;
  folder += '\\';
  if (temporary.empty() || !beginsWith(folder, temporary)) return true;
  // The first level below the temporary folder is made here, for this user
  // alone; the levels below it are the extraction's own.
  std::size_t end = temporary.size();
  while (end < folder.size() && !isSeparator(folder[end])) ++end;
  // The rest, less the separator added above.
  const std::string rest = folder.substr(end, folder.size() - end - 1);
  folder.resize(end);
  if (end == temporary.size()) folder += programName();
  if (!platform::createPrivateFolder(folder)) {
    refuseRun(texts::get(texts::noFolderInTemp));
    return false;
  }
  runFolder_ = folder;
  folder += rest;
  destination = folder;
  return true;
}

void EngineCommands::runAfter(const std::string& folder) {
  std::string path, arguments;
  if (!runProgram(folder, path, arguments)) {
    std::string text = texts::get(texts::notRunOutside);
    text += Settings.run;
    refuseRun(text);
    return;
  }
  std::string commandLine = "\"";
  commandLine += path;
  commandLine += '"';
  if (!arguments.empty()) {
    commandLine += ' ';
    commandLine += arguments;
  }
  // One there before (kept by -n, Skip or No) may have been put there by
  // anyone: only the file this extraction wrote is started.
  const bool written = runWritten_ && path == runTarget_;
  const bool cleanup = Settings.cleanup && Settings.runWait;
  const platform::Wait wait = cleanup           ? platform::Wait::everyProcess
                              : Settings.runWait ? platform::Wait::program
                                                 : platform::Wait::none;
  if (!written || !StartProgram(path, commandLine, folder, wait, runExitStatus)) {
    path.insert(0, !written && isFile(platform::pathKind(path)) ? texts::get(texts::notRunNotWritten)
                                                                : texts::get(texts::cannotStart));
    refuseRun(path);
    return;
  }
  ran = true;
  if (!cleanup) return;
  // Only a folder this run made for itself: any other may hold what was
  // there before.
  std::string left;
  if (runFolder_.empty()) {
    left = texts::get(texts::notCleanedUpNotOwn);
    left += folder;
  } else if (!RemoveTree(runFolder_, left)) {
    left.insert(0, texts::get(texts::notCleanedUpInUse));
  } else {
    return;
  }
  say(left);
}
