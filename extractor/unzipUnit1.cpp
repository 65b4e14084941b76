#include "extractor/unzipUnit1.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "archive/zip_archive.h"
#include "extractor/extraction_queue.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace {

const char* const informationText = "selvik 1.0 : UnZip Engine \n\r\n\rSelf extracting archive";
const char* const languageFileName = "selvik.lng";
const char* const settingsResource = "SETTINGS";
const char* const languageResource = "LANGUAGE";

using paths::fileNamePart;
using paths::isSeparator;

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Creates a folder with all its missing levels; failures show later, when
// something is created inside.
void createFolderPath(const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && isSeparator(path.back())) path.pop_back();
  if (path.empty() || (path.size() == 2 && path[1] == ':')) return;
  if (platform::pathKind(path) == platform::PathKind::folder) return;
  std::size_t parent = path.size();
  while (parent > 0 && !isSeparator(path[parent - 1])) --parent;
  if (parent > 0) createFolderPath(path.substr(0, parent));
  platform::createFolder(path);
}

// 64-bit divisions would bring libgcc's helpers into the x86 engine: the
// two functions below do without.

// The decimal digits of `value`, each found by subtracting its power of ten.
// Every number the engine shows goes through here: std::to_string would
// bring its own conversion and digit table for each integer type.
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

// done × 100 / count for the progress bar, done at most count: the quotient
// is below 128, so seven steps of long division find it.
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

std::string twoDigits(unsigned value) {
  const char text[] = {static_cast<char>('0' + value % 100 / 10), static_cast<char>('0' + value % 10), '\0'};
  return text;
}

}  // namespace

Tunzip_f::Tunzip_f(ui::TApplication& application, std::string programPath, ArchiveLocator locator)
    : StartProgram(platform::startProgram),
      application_(application),
      programPath_(std::move(programPath)),
      locator_(std::move(locator)) {
  // The design texts; the language table replaces all of them but "Temp".
  // Set member by member: a whole control built and moved in costs the
  // engine a temporary and its destruction for each.
  ToolButton2.Hint = "Extract sel";
  ToolButton2.ImageIndex = 4;
  ToolButton2.Enabled = false;
  ToolButton2.OnClick = [this] { extraire1Click(); };
  ToolButton4.Hint = "Extract all";
  ToolButton4.ImageIndex = 3;
  ToolButton4.Enabled = false;
  ToolButton4.OnClick = [this] { extrairetout1Click(); };
  GroupBox2.Caption = "Dest dir";
  SpeedButton1.Hint = "dest dir";
  SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
  SpeedButton2.Caption = "Temp";
  SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
  GroupBox1.Caption = "Options";
  usedir.Caption = "path";
  usedir.Checked = true;
  Label2.Caption = "Overwrite : ";
  static const struct {
    const char* caption;
    int width;
  } columns[] = {{"File", 250}, {"Zip size", 60}, {"Size", 50}, {"Date", 100}};
  ListView1.Columns.resize(sizeof columns / sizeof columns[0]);
  for (std::size_t column = 0; column < ListView1.Columns.size(); ++column) {
    ListView1.Columns[column].Caption = columns[column].caption;
    ListView1.Columns[column].Width = columns[column].width;
  }
  ListView1.OnSelectItem = [this](std::size_t row, bool selected) {
    const ui::TListItem& item = ListView1.Item(row);
    // The size column holds the decimal digits listArchive wrote, and only
    // them: strtoull would bring a general number parser into the engine.
    std::uint64_t size = 0;
    if (item.SubItems.size() > 1) {
      for (const char digit : item.SubItems[1]) size = size * 10 + static_cast<unsigned>(digit - '0');
    }
    selectedSize_ = selected ? selectedSize_ + size : selectedSize_ - size;
    ListView1SelectItem();
  };
  ListView1.OnChange = [this](std::size_t) { ListView1Change(); };
  StatusBar1.Panels.resize(3);  // the last one 50 wide, as a new panel is
  StatusBar1.Panels[0].Width = 250;
  StatusBar1.Panels[1].Width = 130;
  extraire1.Caption = "&Extract selected";
  extraire1.OnClick = [this] { extraire1Click(); };
  extrairetout1.Caption = "E&xtract all";
  extrairetout1.OnClick = [this] { extrairetout1Click(); };
  Options1.Caption = "&Options";
  Infos1.Caption = "&Infos";
  Infos1.OnClick = [this] { Infos1Click(); };
  N1.Caption = "-";
  Exit1.Caption = "&Exit";
  Exit1.OnClick = [this] { Exit1Click(); };
}

// --- Start-up and listing --------------------------------------------------

void Tunzip_f::FormCreate() {
  // The title is the program's file name without its extension, in lower
  // case: a produced Photos2004.exe shows "photos2004".
  std::string name = fileNamePart(programPath_);
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  Caption = lowerAscii(name);
  programName_ = name;
  loadSettings();
  if (!Settings.title.empty()) Caption = Settings.title;
  application_.Title = Caption;
  loadLanguage();
  if (!Settings.dest.empty()) Edit2.Text = expandedDestination();
  if (!settingsProblem_.empty()) setStatus(settingsProblem_);
}

void Tunzip_f::loadSettings() {
  const void* bytes = nullptr;
  std::uint32_t size = 0;
  if (!CarriedResource || !CarriedResource(settingsResource, bytes, size)) return;
  std::string reason;
  // A text that cannot be read is ignored whole: the program works as one
  // built without settings, and says why.
  if (!settings::ParseSettings(static_cast<const char*>(bytes), size, Settings, reason)) {
    settingsProblem_ = "Settings ignored: " + reason;
  } else if (!reason.empty()) {
    settingsProblem_ = "Settings: " + reason;
  }
}

std::string Tunzip_f::expandedDestination() {
  settings::KnownFolders folders;
  folders.temp = platform::temporaryFolder();
  folders.desktop = platform::userFolder(platform::UserFolder::desktop);
  folders.documents = platform::userFolder(platform::UserFolder::documents);
  folders.downloads = platform::userFolder(platform::UserFolder::downloads);
  folders.programDir = paths::folderPart(programPath_);
  if (folders.programDir.size() > 1 && isSeparator(folders.programDir.back())) folders.programDir.pop_back();
  folders.name = programName_;
  std::string destination, missing;
  if (!settings::ExpandDestination(Settings.dest, folders, destination, missing)) {
    settingsProblem_ = "No folder for " + missing + " on this system";
    return std::string();
  }
  return destination;
}

std::string Tunzip_f::languageFilePath() const {
  const std::string name = fileNamePart(programPath_);
  return programPath_.substr(0, programPath_.size() - name.size()) + languageFileName;
}

void Tunzip_f::loadLanguage() {
  // A language file beside the program comes first, then the table the
  // program carries, then the texts below.
  const void* carried = nullptr;
  std::uint32_t carriedSize = 0;
  if (!CarriedResource || !CarriedResource(languageResource, carried, carriedSize)) carriedSize = 0;
  const platform::IniFile file(languageFilePath(),
                               std::string(static_cast<const char*>(carried), carried != nullptr ? carriedSize : 0));
  auto read = [&file](const char* section, const char* key, const char* defaultText) {
    return file.readString(section, key, defaultText);
  };
  static const char* const stringDefaults[textCount] = {
      "Internal Zip archive not included",
      "Unable to load internal Zip archive",
      "Unable to lock internal zip archive",
      "Internal Zip Error",
      "Error in zip",
      "Zip is empty",
      "Zip file corrupted",
      "Failure unzipping file",
      "File : ",
      "\n\r already exist. Overwrite ?",
      "Select destination folder",
      "Selected : ",
      " files, ",
  };
  for (int key = 0; key < textCount; ++key) {
    Strings[key] = read("String", decimal(static_cast<unsigned>(key)).c_str(), stringDefaults[key]);
  }
  // One table rather than a call per text: the engine's code reads each
  // text the same way, and every call written out costs it bytes.
  struct LanguageText {
    const char* section;
    const char* key;
    const char* defaultText;
  };
  static const LanguageText texts[] = {
      {"Menu", "Options", "&Options"},
      {"Menu", "Infos", "&Infos"},
      {"Menu", "Exit", "&Exit"},
      {"Menu", "Extract selected", "&Extract selected"},
      {"Menu", "Extract all", "E&xtract all"},
      {"Hint", "But1", "Extract selection"},
      {"Hint", "But2", "Extract all"},
      {"Hint", "But3", "Select destination dir"},
      {"Hint", "But4", "Windows temp dir"},
      {"Caption", "Cap1", "Destination dir"},
      {"Caption", "Cap2", "Unzip options"},
      {"Caption", "Cap3", "Extract with path"},
      {"Caption", "Cap4", "Overwrite : "},
      {"Caption", "Cap5", "Ask before"},
      {"Caption", "Cap6", "OverWrite"},
      {"Caption", "Cap7", "Skip"},
      {"Caption", "Cap8", "File"},
      {"Caption", "Cap9", "Zip size"},
      {"Caption", "Cap10", "Size"},
      {"Caption", "Cap11", "Date"},
  };
  const std::size_t firstItem = overwrite.Items.size();
  overwrite.Items.resize(firstItem + 3);
  std::string* const targets[] = {
      &Options1.Caption, &Infos1.Caption, &Exit1.Caption, &extraire1.Caption, &extrairetout1.Caption,
      &ToolButton2.Hint, &ToolButton4.Hint, &SpeedButton1.Hint, &SpeedButton2.Hint,
      &GroupBox2.Caption, &GroupBox1.Caption, &usedir.Caption, &Label2.Caption,
      &overwrite.Items[firstItem], &overwrite.Items[firstItem + 1], &overwrite.Items[firstItem + 2],
      &ListView1.Columns[0].Caption, &ListView1.Columns[1].Caption, &ListView1.Columns[2].Caption,
      &ListView1.Columns[3].Caption,
  };
  static_assert(sizeof targets / sizeof targets[0] == sizeof texts / sizeof texts[0], "a target for each text");
  for (std::size_t k = 0; k < sizeof texts / sizeof texts[0]; ++k) {
    *targets[k] = read(texts[k].section, texts[k].key, texts[k].defaultText);
  }
  overwrite.ItemIndex = 0;
}

void Tunzip_f::FormShow() { listArchive(); }

void Tunzip_f::setStatus(const std::string& text) {
  StatusReason = failure::Reason::none;
  StatusBar1.Panels[0].Text = text;
  if (OnStatus) OnStatus(text, std::string());
}

void Tunzip_f::report(int text, const std::string& entryName, failure::Reason reason) {
  StatusReason = reason;
  if (text <= textEmpty) {
    archiveFailed = true;
  } else if (text == textCorrupted || text == textUnzipFailed) {
    entryFailed = true;
  }
  StatusBar1.Panels[0].Text = Strings[text];
  if (OnStatus) OnStatus(Strings[text], entryName);
}

std::string Tunzip_f::formatSize(std::uint64_t bytes) {
  const std::string digits = decimal(bytes);
  switch (digits.size()) {
    case 1: case 2: case 3: return digits + " B";
    case 4: case 5: case 6: return decimal(bytes >> 10) + " KB";
    case 7: case 8: case 9: return decimal(bytes >> 20) + " MB";
    case 10: case 11: case 12: return decimal(bytes >> 30) + " GB";
    default: return digits;
  }
}

std::string Tunzip_f::dateText(std::uint64_t fileTime) const {
  platform::CalendarTime time;
  if (!platform::fileTimeToCalendar(fileTime, time)) return std::string();
  return twoDigits(time.day) + DateSeparator + twoDigits(time.month) + DateSeparator +
         decimal(time.year) + " " + twoDigits(time.hour) + TimeSeparator +
         twoDigits(time.minute);
}

void Tunzip_f::listArchive() {
  const void* bytes = nullptr;
  std::uint32_t size = 0;
  switch (locator_(bytes, size)) {
    case platform::EmbeddedArchive::notIncluded: report(textNotIncluded); return;
    case platform::EmbeddedArchive::cannotLoad: report(textCannotLoad); return;
    case platform::EmbeddedArchive::cannotLock: report(textCannotLock); return;
    case platform::EmbeddedArchive::found: break;
  }
  ListView1.Clear();
  selectedSize_ = 0;
  ZipResult result;
  TZipArchive* handle = openArchive(bytes, size, result);
  if (handle == nullptr) {
    report(textCannotOpen);
    return;
  }
  TZipItem item;
  if (getItem(handle, -1, item) != resultOk) {
    closeArchive(handle);
    report(textNoCount);
    return;
  }
  const std::int32_t count = item.index;
  if (count <= 0) {
    closeArchive(handle);
    report(textEmpty);
    return;
  }

  // Sizes are unsigned 32-bit and the totals 64-bit, so no entry or sum of
  // entries is ever shown negative.
  std::uint32_t files = 0;
  std::uint64_t total = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    application_.ProcessMessages();
    failure::Reason why = failure::Reason::none;
    if (getItem(handle, index, item, &why) != resultOk) {
      report(textCorrupted, std::string(), why);
      continue;
    }
    const bool folder = (item.attributes & platform::attributeFolder) != 0;
    ListView1.Add({item.name,
                   {decimal(item.compressedSize), decimal(item.uncompressedSize),
                    dateText(item.creationTime)},
                   folder ? 0 : 1,
                   false});
    if (!folder) {
      files += 1;
      total += item.uncompressedSize;
    }
  }
  closeArchive(handle);
  StatusBar1.Panels[1].Text = "Total : " + decimal(files) + " files, " + formatSize(total);
}

// --- Selection -------------------------------------------------------------

void Tunzip_f::ListView1SelectItem() {
  setStatus(Strings[textSelected1] + decimal(static_cast<unsigned>(ListView1.SelCount())) +
            Strings[textSelected2] + formatSize(selectedSize_));
}

void Tunzip_f::ListView1Change() {
  ToolButton2.Enabled = ListView1.SelCount() > 0;
  ToolButton4.Enabled = ListView1.Count() > 0;
}

void Tunzip_f::PopupMenu1Popup() {
  extraire1.Enabled = ListView1.SelCount() > 0;
  extrairetout1.Enabled = ListView1.Count() > 0;
}

// --- Extraction ------------------------------------------------------------

failure::Reason Tunzip_f::targetProblem(const std::string& name, std::string& path) const {
  std::string relative = name;
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  if (!usedir.Checked) relative = fileNamePart(relative);
  const failure::Reason problem = paths::entryNameProblem(relative, platform::nameRules);
  if (problem != failure::Reason::none) return problem;
  const std::string& folder = Edit2.Text;
  if (folder.empty()) {
    path = relative;
  } else {
    path = folder + (folder.back() == '\\' ? "" : "\\") + relative;
  }
  return failure::Reason::none;
}

bool Tunzip_f::targetPath(const std::string& name, std::string& path) const {
  return targetProblem(name, path) == failure::Reason::none;
}

bool Tunzip_f::mayWrite(const std::string& path) {
  const platform::PathKind kind = platform::pathKind(path);
  if (kind != platform::PathKind::file && kind != platform::PathKind::readOnlyFile) return true;
  if (overwrite.ItemIndex == 0) {
    const ui::Answer answer = application_.Confirm(Strings[textOverwrite1] + fileNamePart(path) +
                                                   Strings[textOverwrite2]);
    if (answer == ui::Answer::no) return false;
  }
  return overwrite.ItemIndex != 2;
}

TZipArchive* Tunzip_f::openOwnArchive() {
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

unsigned Tunzip_f::workerCount() const {
  // A question may come between two entries only when asking.
  if (overwrite.ItemIndex == 0) return 0;
  const unsigned processors = platform::processorCount();
  if (processors < 2) return 0;
  return processors < maximumWorkers ? processors : maximumWorkers;
}

namespace {

// The bytes of the entries up to one ending at `dataEnd` are read: a mapped
// archive need not keep them in memory. Done every few megabytes.
void releaseRead(platform::MappedFile* file, const void* bytes, std::int64_t size, std::int64_t& released,
                 std::int64_t dataEnd) {
  if (file == nullptr || dataEnd <= released + Tunzip_f::releaseStep || dataEnd > size) return;
  file->release(static_cast<const std::uint8_t*>(bytes) + released, static_cast<std::size_t>(dataEnd - released));
  released = dataEnd;
}

// The window's side of an extraction: messages in archive order, and the
// window kept alive while the workers work.
class ExtractionReports : public ExtractionQueue::Client {
 public:
  ExtractionReports(Tunzip_f& form, ui::TApplication& application, const void* bytes, std::uint32_t size)
      : form_(form), application_(application), bytes_(bytes), size_(size) {}

  void finished(ExtractionJob& job) override {
    if (job.text >= 0) {
      form_.report(job.text, job.name, job.why);
    } else if (job.result != resultOk) {
      form_.report(Tunzip_f::textUnzipFailed, job.name, job.why);
    }
    releaseRead(form_.ArchiveFile, bytes_, size_, released_, job.dataEnd);
  }
  void waiting() override { application_.ProcessMessages(); }

 private:
  Tunzip_f& form_;
  ui::TApplication& application_;
  const void* bytes_;
  std::int64_t size_;
  std::int64_t released_ = 0;
};

}  // namespace

void Tunzip_f::extractEntries(TZipArchive* handle, std::size_t count, const std::vector<std::string>* names) {
  madeFolder_.clear();
  Cancelled = false;
  ExtractionReports reports(*this, application_, archiveBytes_, archiveSize_);
  ExtractionQueue queue(handle, archiveBytes_, archiveSize_, workerCount(), reports);
  for (std::size_t i = 0; i < count; ++i) {
    application_.ProcessMessages();
    // What the workers have begun they finish: no file is left half-written.
    if (Cancelled) break;
    ProgressBar1.Position = percentOf(i + 1, count);
    ExtractionJob& job = queue.next();
    TZipItem item;
    if (names != nullptr) {
      job.name = (*names)[i];
      if (findItem(handle, job.name.c_str(), false, &job.index, nullptr) != resultOk) {
        job.text = textCorrupted;
        queue.submit(false);
        continue;
      }
    } else {
      job.index = static_cast<std::int32_t>(i);
      if (getItem(handle, job.index, item, &job.why) != resultOk) {
        job.text = textCorrupted;
        queue.submit(false);
        continue;
      }
      job.name = item.name;
    }
    const failure::Reason refused = targetProblem(job.name, job.path);
    if (refused != failure::Reason::none) {
      job.text = textUnzipFailed;
      job.why = refused;
      queue.submit(false);
      continue;
    }
    // The policy may change between two entries, through the window.
    if (overwrite.ItemIndex == 0) {
      queue.drain();
      if (!mayWrite(job.path)) {
        queue.submit(false);
        continue;
      }
    }
    const bool known = getItem(handle, job.index, item) == resultOk;
    job.options.place = itemPlace(handle, job.index);
    job.options.keepExisting = overwrite.ItemIndex == 2;
    // Whatever the archive says, what is extracted is never read-only,
    // hidden or system.
    job.options.normalAttributes = true;
    if (known) job.dataEnd = itemDataOffset(handle, job.index) + item.compressedSize;
    // The tree changes only between the workers' files: folders are made
    // with no file in the making, so that what is in the way of what is the
    // same as one entry at a time.
    std::string folder = paths::folderPart(job.path);
    if (!folder.empty() && !platform::pathTooLong(folder)) {
      // Entries of one folder follow each other: it is looked for once.
      if (folder != madeFolder_) {
        if (platform::pathKind(folder) != platform::PathKind::folder) {
          queue.drain();
          createFolderPath(folder);
        }
        // One attempt: what stood in its way still does.
        madeFolder_.swap(folder);
      }
      job.options.folderMade = true;
    }
    if (known && (item.attributes & platform::attributeFolder) != 0 && queue.parallel()) {
      queue.drain();
      job.result = unzipItemWith(handle, job.index, job.path.c_str(), job.options, &job.why, &job.kept);
      queue.submit(false);
      continue;
    }
    queue.submit(true);
  }
  queue.drain();
  ProgressBar1.Position = 0;
}

void Tunzip_f::extraire1Click() {
  const int first = ListView1.Selected();
  if (first < 0) return;
  std::vector<std::string> names;
  for (std::size_t row = static_cast<std::size_t>(first); row < ListView1.Count(); ++row) {
    if (ListView1.Item(row).Selected) names.push_back(ListView1.Item(row).Caption);
  }
  TZipArchive* handle = openOwnArchive();
  if (handle == nullptr) return;
  extractEntries(handle, names.size(), &names);
  closeArchive(handle);
}

std::int32_t Tunzip_f::openAndCount(TZipArchive*& handle) {
  handle = openOwnArchive();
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

void Tunzip_f::extrairetout1Click() {
  const bool archiveFailedBefore = archiveFailed;
  const bool entryFailedBefore = entryFailed;
  archiveFailed = entryFailed = false;
  Cancelled = false;
  TZipArchive* handle;
  const std::int32_t count = openAndCount(handle);
  if (handle != nullptr) {
    extractEntries(handle, static_cast<std::size_t>(count), nullptr);
    closeArchive(handle);
  }
  const bool complete = !archiveFailed && !entryFailed && !Cancelled;
  archiveFailed = archiveFailed || archiveFailedBefore;
  entryFailed = entryFailed || entryFailedBefore;
  if (complete && RunAfterExtractAll && !Settings.run.empty()) startRunCommand();
}

void Tunzip_f::startRunCommand() {
  // The settings were checked when written, but are read from a file that
  // may have been changed since: the program must still lie inside the
  // destination, and is never looked for anywhere else.
  std::string program, arguments;
  if (!settings::SplitRunCommand(Settings.run, program, arguments)) {
    runFailed = true;
    setStatus("Not run (outside the destination): " + Settings.run);
    return;
  }
  for (char& c : program) {
    if (c == '/') c = '\\';
  }
  const std::string& folder = Edit2.Text;
  const std::string path = folder.empty() ? program : folder + (isSeparator(folder.back()) ? "" : "\\") + program;
  const platform::PathKind kind = platform::pathKind(path);
  const std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  if ((kind != platform::PathKind::file && kind != platform::PathKind::readOnlyFile) ||
      !StartProgram(path, commandLine, folder, Settings.runWait, runExitStatus)) {
    runFailed = true;
    setStatus("Cannot start " + path);
    return;
  }
  ran = true;
}

void Tunzip_f::testAll() {
  Cancelled = false;
  TZipArchive* handle;
  const std::int32_t count = openAndCount(handle);
  if (handle == nullptr) return;
  TZipItem item;
  std::int64_t released = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    application_.ProcessMessages();
    if (Cancelled) break;
    ProgressBar1.Position = percentOf(static_cast<std::uint32_t>(i) + 1, static_cast<std::uint32_t>(count));
    failure::Reason why = failure::Reason::none;
    if (getItem(handle, i, item, &why) != resultOk) {
      report(textCorrupted, std::string(), why);
      continue;
    }
    const std::int64_t dataEnd = itemDataOffset(handle, i) + item.compressedSize;
    if (testItem(handle, i, &why) != resultOk) report(textUnzipFailed, item.name, why);
    releaseRead(ArchiveFile, archiveBytes_, archiveSize_, released, dataEnd);
  }
  closeArchive(handle);
  ProgressBar1.Position = 0;
}

// --- The other commands ----------------------------------------------------

void Tunzip_f::SpeedButton1Click() {
  std::string folder;
  if (application_.ChooseFolder(Strings[textSelectFolder], folder)) Edit2.Text = folder;
}

void Tunzip_f::SpeedButton2Click() { Edit2.Text = platform::temporaryFolder(); }

void Tunzip_f::Infos1Click() { application_.Information(informationText); }

void Tunzip_f::Exit1Click() { application_.CloseMainWindow(); }
