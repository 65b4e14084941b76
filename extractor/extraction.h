// The engine's commands, apart from any window: open the archive a program
// carries, count, list, test and extract its entries, then start the
// program the sender chose. The window (unzipUnit1.h) and the console
// (command_line.h) each turn what they were given into a request and show
// the outcome of every entry their own way; neither drives the other.
//
// The engine, by file: extraction.h (these commands), extraction_queue.h
// (the worker threads of one extraction), unzipUnit1.h (the window's form),
// command_line.h (the switches), pe_resource.h (RCDATA 1 in a program file).
// The archive itself is read by archive/, files and system calls go through
// platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/callback.h"
#include "common/failure_reason.h"
#include "common/program_settings.h"
#include "platform/engine_services.h"
#include "platform/folder_removal.h"
#include "platform/mapped_file.h"
#include "ui/controls.h"

struct TZipArchive;
struct TZipItem;
struct ExtractionJob;
class ExtractionQueue;

// Where the archive bytes come from: the program's own RCDATA resource 1 on
// Windows, any block the caller supplies elsewhere. The steps can fail one
// by one, as the resource functions do.
using ArchiveLocator = Callback<platform::EmbeddedArchive(const void*& bytes, std::uint32_t& size)>;

// The program's other resources, by name (platform::findNamedResource for
// the program's own; none for an archive given on the command line). Plain
// functions: the engine has no other kind to give, and each callback
// signature costs it code.
using ResourceFinder = bool (*)(const char* name, const void*& bytes, std::uint32_t& size);

// Starts a program (platform::startProgram's contract).
using ProgramStarter = bool (*)(const std::string& program, const std::string& commandLine,
                                const std::string& folder, platform::Wait wait, std::uint32_t& exitStatus);
// Deletes a folder's tree (platform::removeFolderTree's contract).
using TreeRemover = bool (*)(const std::string& path, std::string& leftBehind);

// The message texts, the keys of section String of the language file.
enum : int {
  textNotIncluded = 0,
  textCannotLoad = 1,
  textCannotLock = 2,
  textCannotOpen = 3,
  textNoCount = 4,
  textEmpty = 5,
  textCorrupted = 6,
  textUnzipFailed = 7,
  textOverwrite1 = 8,
  textOverwrite2 = 9,
  textSelectFolder = 10,
  textSelected1 = 11,
  textSelected2 = 12,
  // The end of an extraction: "3 extracted, 1 skipped, 0 failed, in C:\Out",
  // "Cancelled: " before it when it was, and the failed entries' box.
  textExtracted = 13,
  textSkipped = 14,
  textFailedIn = 15,
  textCancelled = 16,
  textFailedEntries = 17,
  textMoreFailed1 = 18,
  textMoreFailed2 = 19,
  textCount = 20,
};

// The text after `text` in a block of texts each ended by '\0'. The
// engine keeps its tables of texts so: a table of pointers would cost it
// each pointer and a relocation for it.
const char* nextText(const char* text);

// What to do with a file already at an entry's target.
enum class Existing { ask, replace, keep };

struct ExtractionRequest {
  // Where the entries go; empty: the folder current when the archive is
  // opened.
  std::string destination;
  // With the folders the entries name, or every file straight into the
  // destination.
  bool withFolders = true;
  Existing existing = Existing::ask;
  // Every entry of the archive, or only those named, by name as listed.
  bool everyEntry = false;
  std::vector<std::string> names;
  // Called between two entries, once waiting messages were handled: a
  // window whose controls changed meanwhile brings the request up to date,
  // so that the entries still to come follow what is on screen.
  Callback<void(ExtractionRequest& request)> update;
};

// What one message is about: an entry (its name and why it failed, when
// known), the archive, or the run command.
struct EntryOutcome {
  // One of the message texts above; -1 when `text` is a message of its own.
  int message = -1;
  const std::string& text;
  const std::string& entryName;
  failure::Reason why = failure::Reason::none;
};

// The number `value` in decimal digits, without 64-bit division.
std::string decimal(std::uint64_t value);
// "12 B", "3 KB", "40 MB", "2 GB": the sizes the engine shows.
std::string formatSize(std::uint64_t bytes);
// "25/12/2003 14:07" in the separators given; empty for a time the calendar
// cannot show.
std::string dateText(std::uint64_t fileTime, const std::string& dateSeparator, const std::string& timeSeparator);

// The row a listing shows for an entry: its name; its compressed size, size
// and date; the image of a folder or of a file.
ui::TListItem listingRow(const TZipItem& item, const std::string& dateSeparator, const std::string& timeSeparator);

// What a listing counted: files (folders aside) and their total size.
struct ListingTotals {
  std::uint32_t files = 0;
  std::uint64_t size = 0;
};
// "Total : 3 files, 12 KB".
std::string totalsText(const ListingTotals& totals);

// What came of the entries of the extraction done last.
struct ExtractionCounts {
  // False when the archive could not be opened: its message says why.
  bool archiveRead = false;
  std::uint32_t extracted = 0;
  std::uint32_t skipped = 0;
  std::uint32_t failed = 0;
};

// The code page a text names (settings::codePageNumber) when this system
// can read names in it, else 0.
unsigned readableCodePage(const std::string& text);

class EngineCommands {
 public:
  EngineCommands(ui::TApplication& application, std::string programPath, ArchiveLocator locator);
  EngineCommands(const EngineCommands&) = delete;
  EngineCommands& operator=(const EngineCommands&) = delete;

  // --- Start-up ---------------------------------------------------------------
  // Where the settings and the language table are looked for; none: neither
  // is read.
  ResourceFinder CarriedResource = nullptr;
  // Read by loadSettings; as default-constructed when the program carries
  // none or carries settings that cannot be read (settingsProblem says why).
  settings::ProgramSettings Settings;
  std::string settingsProblem;
  // Reads the settings and the message texts, and says why the settings
  // were ignored or could not all be used. Answers the language file (for
  // a window's own texts) and `destination`: the settings' one, expanded;
  // empty when they name none or this system lacks one of its folders.
  platform::IniFile start(std::string& destination);
  // The language file beside the program, with the table the program
  // carries in its place.
  std::string languageFilePath() const;
  platform::IniFile languageFile() const;
  void readMessages(const platform::IniFile& language);
  // The program's file name without its extension, as written (%NAME%).
  std::string programName() const;

  // String 0 to String 19.
  std::string Strings[textCount];

  // --- Commands ---------------------------------------------------------------
  // Each entry of the archive, in order; false when the archive cannot be
  // used (said).
  bool list(Callback<void(const TZipItem& item)> onEntry, ListingTotals& totals);
  // Reads every entry to its end and checks its CRC-32, writing nothing.
  void test();
  // Extracts what the request names; the folders that are entries get
  // their times once nothing more is written into them. True when every
  // entry succeeded and nobody cancelled.
  bool extract(ExtractionRequest& request);
  // Before an extraction of every entry that the run command is to follow.
  // A destination under the temporary folder, where anyone may have made a
  // folder of that name in advance, becomes a new folder made here for this
  // user alone (the first level below the temporary folder, with the rest of
  // the path inside it); any other destination stays. False, and said, when
  // no such folder can be made: nothing is to be extracted then.
  bool prepareRunDestination(std::string& destination);
  // Starts the settings' run command from `destination`: only a program
  // that the last extraction wrote there, held open against writing until
  // its process has started. One kept from before (-n, Skip, No) may have
  // been put there by anyone: it is not started, and runFailed says so.
  // With the settings' cleanup, once the program and all it started have
  // ended, the folder prepareRunDestination made is deleted; what cannot
  // be is said and left, and the program's exit status stands.
  void runAfter(const std::string& destination);
  // Notes a file the extraction at hand wrote (its reports call it).
  void noteWritten(const std::string& path);

  // The extraction done last: what came of its entries, and the failed
  // ones' names with their reasons, one a line, the first
  // failureListLength of them.
  ExtractionCounts Counts;
  std::string FailedEntries;
  static constexpr std::uint32_t failureListLength = 20;
  // The entry the extraction at hand is at; empty between commands.
  std::string CurrentEntry;
  // "3 extracted, 1 skipped, 0 failed, in C:\Out" for the extraction done
  // last into `destination` (empty: the current folder), after "Cancelled: "
  // when it was.
  std::string countsText(const std::string& destination) const;
  // The failed entries' box: its heading, the list, and how many more
  // failed when the list is full. Empty when none failed.
  std::string failuresText() const;
  // Counts an entry that failed, and lists it while the list has room.
  void noteFailure(const std::string& name, int text, failure::Reason reason);

  // Where an entry goes: false for a name that must not be extracted
  // (paths::entryNameProblem with this system's rules, once the name is made
  // a path); targetProblem says why.
  static failure::Reason targetProblem(const ExtractionRequest& request, const std::string& name, std::string& path);
  // Whether the file at `path`, where entry `name` goes, may be written,
  // asking when `existing` says so. An answer for all holds for the rest of
  // the command; Cancel keeps the file and stops the command.
  bool mayWrite(Existing existing, const std::string& path, const std::string& name);

  // --- Reports ----------------------------------------------------------------
  // Every message, in the order met.
  Callback<void(const EntryOutcome& outcome)> OnOutcome;
  // The share of the command done, in percent; 0 once it ends.
  Callback<void(int percent)> OnProgress;
  // Says message `text` (String 0 to 12), about an entry and why when there
  // are, and notes what it means for the exit status.
  void report(int text, const std::string& entryName = std::string(),
              failure::Reason reason = failure::Reason::none);
  // Says a text of its own.
  void say(const std::string& text);

  // What the commands met, for exit statuses: the archive could not be
  // used (String 0 to 5 said), or some entry failed (String 6 or 7).
  bool archiveFailed = false;
  bool entryFailed = false;
  // Set by a Cancel button while a command runs: the command stops after
  // the entry at hand.
  bool Cancelled = false;
  // The run command: started (its exit status, when waited for), or could
  // not be started.
  ProgramStarter StartProgram;
  TreeRemover RemoveTree;
  bool ran = false;
  std::uint32_t runExitStatus = 0;
  bool runFailed = false;

  // The zone of the file the archive came from (platform/zone_identifier.h):
  // read from the program's own file by start, and written onto every file
  // extracted. Empty: none.
  std::string Zone;

  // The password of encrypted entries. Without one they fail, said as
  // such; a wrong one fails them before anything is written.
  std::string Password;
  bool PasswordGiven = false;
  const std::string* password() const { return PasswordGiven ? &Password : nullptr; }

  // The file the archive is mapped from, when it is one: the bytes a
  // command has read are released from it every few megabytes.
  platform::MappedFile* ArchiveFile = nullptr;

  // Workers of an extraction at most, and how much of a mapped archive is
  // read before it is released.
  static constexpr unsigned maximumWorkers = 8;
  static constexpr std::int64_t releaseStep = 4 << 20;

 private:
  void loadSettings();
  std::string expandedDestination();
  TZipArchive* open();
  // Opens the archive and answers its entry count; no handle (and the
  // failure said) when it cannot be opened, counted or is empty.
  std::int32_t openAndCount(TZipArchive*& handle);
  // The loop of an extraction over the open archive: its `count` first
  // entries, or the entries the request names. Without a question to ask,
  // the entries are extracted by worker threads; messages, progress and
  // folders stay in this thread.
  void extractEntries(TZipArchive* handle, std::size_t count, ExtractionRequest& request);
  // The steps of one entry: which it is (false: said in its turn), whether
  // it may go where the request puts it, and its folder made.
  bool findEntry(TZipArchive* handle, const ExtractionRequest& request, std::size_t i, ExtractionJob& job);
  bool mayExtract(const ExtractionRequest& request, Existing existing, ExtractionJob& job, ExtractionQueue& queue);
  // True when a level of `path` below `destination` is a link.
  bool linkInTheWay(const std::string& destination, const std::string& path) const;
  void makeFolderOf(ExtractionJob& job, ExtractionQueue& queue);
  unsigned workerCount(Existing existing) const;
  // The run command's program in `folder` and its arguments; false, and
  // `path` empty, when the command names none inside it.
  bool runProgram(const std::string& folder, std::string& path, std::string& arguments) const;
  // Nothing is to run, or nothing ran: said, and the exit status is 1.
  void refuseRun(const std::string& why);
  void progress(std::uint64_t done, std::uint64_t count);

  ui::TApplication& application_;
  std::string programPath_;
  ArchiveLocator locator_;
  // The block of the archive opened last.
  const void* archiveBytes_ = nullptr;
  std::uint32_t archiveSize_ = 0;
  // The folder of the entry extracted last, made or found there.
  std::string madeFolder_;
  // The run command's program as the extraction at hand puts it, and
  // whether it wrote it: the only program runAfter starts.
  std::string runTarget_;
  bool runWritten_ = false;
  // The folder prepareRunDestination made for this run alone; empty when
  // the destination was another. Only this one is ever cleaned up.
  std::string runFolder_;
  // Yes to all (replace) or No to all (keep), once answered in the command
  // at hand; ask until then.
  Existing answeredForAll_ = Existing::ask;
};
