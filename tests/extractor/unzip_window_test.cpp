// The engine's window driven headlessly, as the Windows window and the
// console drive it: start-up (title, language table), the listing and its
// status texts, the selection summary, and the extraction commands, against
// archives built in memory and a scratch folder of each test's own. The
// dialogs are answered from a script that also records what was asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "extractor/command_line.h"
#include "extractor/unzipUnit1.h"
#include "platform/engine_services.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
namespace fs = std::filesystem;
using platform::EmbeddedArchive;
using ui::Answer;

namespace {

// --- The scripted application ------------------------------------------------

class ScriptedApplication : public ui::TApplication {
 public:
  // Answers given to the confirmation boxes, in order.
  std::deque<Answer> answers;
  // Each text handed to Confirm, in order, including one that found no answer left. The
  // application outlives the windows a test starts, so these records pile up from case to case
  // until a test clears them.
  std::vector<std::string> questions;
  std::vector<std::string> informations;
  std::vector<std::string> folderTitles;
  // The folder the chooser answers; none means the user cancels.
  std::optional<std::string> chosenFolder;
  // Only counted: closing is asked of the application and nothing here destroys the window, so a
  // test can go on using it afterwards.
  int closeRequests = 0;

  // ProcessMessages calls so far, nested ones included; an action stored
  // for call n runs once, inside call n, as a message handled there would.
  int messageCalls = 0;
  // Keyed by call number counted from 1. The functions capture references to a test's locals and
  // its window, so none may stay behind once those are gone.
  std::map<int, std::function<void()>> atMessageCall;
  // Runs in each ProcessMessages call before the action stored for that call, and stays set until
  // it is replaced. A test that sets it inside a loop puts it back to nullptr, since it writes to
  // vectors of that round.
  std::function<void()> onEveryMessageCall;
  std::function<void()> onQuestion;

  // Counts the calls from here on and runs `action` in the call-th one.
  void runAtMessageCall(int call, std::function<void()> action) {
    // The count starts again because the listing has already used up calls, one for each entry.
    // Without the reset, call 2 asked for after a listing of three entries would have passed
    // already and the action would never run.
    messageCalls = 0;
    atMessageCall.clear();
    atMessageCall[call] = std::move(action);
  }

  // False when an action never ran; it is dropped either way, so that it
  // cannot run later against a window that no longer exists.
  bool pendingActionsDropped() {
    // Read before the clear. An entry is erased as it is run, so an empty map here means that the
    // planned moment really came; tests check this, or they could pass without the interruption
    // they are about.
    const bool allRan = atMessageCall.empty();
    atMessageCall.clear();
    return allRan;
  }

  // Stands in for the message loop that the engine lets run between entries. The hooks here let a
  // test act in the middle of a listing or an extraction, as a user clicking at that moment would.
  void ProcessMessages() override {
    // Counted before the lookup, so the first call is number 1. A command started by an action
    // makes calls of its own, which take the next numbers, and the interrupted command goes on
    // counting after them.
    ++messageCalls;
    if (onEveryMessageCall) onEveryMessageCall();
    const auto found = atMessageCall.find(messageCalls);
    if (found == atMessageCall.end()) return;
    // Taken out of the map before it runs, since the action may start a command that comes back
    // into this method or may plan another action. Clearing the map then cannot destroy the
    // function being executed.
    const std::function<void()> action = std::move(found->second);
    atMessageCall.erase(found);
    action();
  }

  Answer Confirm(const std::string& text) override {
    questions.push_back(text);
    // Runs while the question is still open, before an answer is taken, so it sees the window as
    // it stands in the middle of an entry. The progress test reads the bar's position here.
    if (onQuestion) onQuestion();
    if (answers.empty()) {
      // An unplanned question fails the test but does not stop it. The answer no is given because
      // front() on an empty deque is undefined, and the existing file is then kept.
      ADD_FAILURE() << "a question nobody expected: " << text;
      return Answer::no;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  void Information(const std::string& text) override { informations.push_back(text); }

  // Like a cancelled dialog, the call leaves `folder` as it was and returns false when no folder
  // is set. The title is recorded in both cases.
  bool ChooseFolder(const std::string& title, std::string& folder) override {
    folderTitles.push_back(title);
    if (!chosenFolder) return false;
    folder = *chosenFolder;
    return true;
  }

  void CloseMainWindow() override { ++closeRequests; }
};

// --- Files -------------------------------------------------------------------


void setWritable(const fs::path& path, bool writable) {
  // Only the three write bits are added or removed, the other permissions stay. Errors are
  // dropped, so a test that depends on the result checks the file itself with isWritable.
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  writable ? fs::perm_options::add : fs::perm_options::remove, ignored);
}

// Removes what is in the folder but keeps the folder itself, which matters for the scratch folder
// because it is the current folder during a test. The folder has to exist, or the iterator throws.
void emptyFolder(const fs::path& folder) {
  // The paths are gathered first because it is unspecified whether a directory iterator notices
  // entries removed while it runs.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  for (const fs::path& entry : entries) removeTree(entry);
}

// Everything below `folder`: files with their bytes, folders as "name/".
// Comparing whole trees shows stray files and leftovers as well as missing
// ones.
using Tree = std::map<std::string, std::string>;
Tree treeOf(const fs::path& folder) {
  Tree tree;
  // With an error code the iterator does not throw: a folder that was never made gives an empty
  // tree. Tests use this to show that nothing was extracted. An error on the way ends the walk
  // with what was gathered so far.
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // The generic form has forward slashes on every system, so the expected trees can be written
    // once, as in "out/a/b/c.txt".
    const std::string name = fs::relative(it->path(), folder).generic_string();
    if (it->is_directory()) {
      // The slash at the end keeps an empty folder apart from an empty file, which would otherwise
      // both be a name with no bytes.
      tree[name + "/"] = "";
    } else {
      tree[name] = readFile(it->path());
    }
  }
  return tree;
}

// --- Archives ----------------------------------------------------------------

Entry datedEntry(std::string name, std::string data, std::uint16_t date, std::uint16_t time) {
  Entry entry = fileEntry(std::move(name), std::move(data));
  entry.date = date;
  entry.time = time;
  return entry;
}

// Claims an uncompressed size no test could hold in memory; the listing
// reads the headers only.
void claimSize(Zip& zip, std::size_t entry, std::uint32_t size) {
  // Both records get the same size, so the entry does not contradict itself. The data and the
  // compressed size stay those of the small entry that was built.
  put32(zip.bytes, zip.localHeader[entry] + local::uncompressedSize, size);
  put32(zip.bytes, zip.centralRecord[entry] + central::uncompressedSize, size);
}

// Only the local header is damaged. The central directory still names the entry, so it is counted
// and looked up as usual and fails when it is opened, which the engine reports as "Zip file
// corrupted".
void breakLocalHeader(Zip& zip, std::size_t entry) {
  put32(zip.bytes, zip.localHeader[entry] + local::signature, 0);
}

// Stored bytes that differ from the recorded ones in one byte: the CRC-32
// cannot match.
Entry crcDamagedEntry(std::string name, std::string data) {
  // The entry is built from a copy of the intact data, and only afterwards is the copy here
  // changed and put in as the stored bytes. Moving `data` into fileEntry would leave nothing to
  // damage.
  Entry entry = fileEntry(std::move(name), data);
  // Flips one bit of the middle byte: "bytes" has five bytes, so index 2 changes and "byTes" is
  // stored. The data must not be empty, since there would be no byte to change.
  data[data.size() / 2] ^= 0x20;
  entry.storedBytes = data;
  return entry;
}

// For blocks that are no archive. Only the bytes are set, so the result has no header positions
// and cannot go to claimSize or breakLocalHeader.
Zip rawBlock(std::string bytes) {
  Zip zip;
  zip.bytes = std::move(bytes);
  return zip;
}

// --- The window fixture --------------------------------------------------------

constexpr int askPolicy = 0, overwritePolicy = 1, skipPolicy = 2;

// The selection summary in the window's own texts, for tests about the sum
// rather than about the texts.
std::string summary(const Tunzip_f& window, int files, const std::string& size) {
  // With the default texts, two files of "2 KB" give "Selected : 2 files, 2 KB". The number and
  // the size are put in without any change of wording, so one file reads "1 files" too.
  return window.Strings[textSelected1] + std::to_string(files) +
         window.Strings[textSelected2] + size;
}

// The question about `name` in the window's own texts, for tests about
// which files are asked about rather than about the texts.
std::string question(const Tunzip_f& window, const std::string& name) {
  // `name` is the entry's name as stored in the archive, with its folders, and not the path it is
  // written to.
  return window.Strings[textOverwrite1] + name + window.Strings[textOverwrite2];
}

// The end of an extraction in the engine's English texts, written out here
// so that a change of the texts or of the counts shows.
std::string countsLine(int extracted, int skipped, int failed, const std::string& dest, bool cancelled = false) {
  // For example countsLine(2, 0, 1, "out") gives "2 extracted, 0 skipped, 1 failed, in out", and a
  // cancelled command has "Cancelled: " in front of the same line.
  return std::string(cancelled ? "Cancelled: " : "") + std::to_string(extracted) + " extracted, " +
         std::to_string(skipped) + " skipped, " + std::to_string(failed) + " failed, in " + dest;
}

// The fixture owns what the window refers to: the application, the archive bytes and the
// resources. The window asks for its archive through a function that reads `zip_` and `locate_` at
// the time of the call, so a test can change either one after start() and the next command meets
// the change.
class EngineWindow : public testing::Test {
 protected:
  void SetUp() override {
    // The current folder belongs to the whole process, so it is kept here and put back in TearDown
    // for the tests that follow.
    previous_ = fs::current_path();
    // Relative targets count from the folder current when the archive is
    // opened: the scratch folder, so that nothing lands elsewhere.
    fs::current_path(root_);
    // Only named, not created: extraction has to make it. Tests that need files there beforehand
    // create the folder themselves, and others check that a failed command leaves it unmade.
    dest_ = root_ / "out";
  }

  void TearDown() override {
    // The window goes first, while all it refers to still exists. Some of that, such as the
    // recorded statuses, is declared after it and would otherwise be destroyed before it.
    window_.reset();
    running = nullptr;
    // Leaves the scratch folder before the fixture's members are destroyed, so that it is no
    // longer the current folder of the process at that time.
    fs::current_path(previous_);
  }

  // Starts the window as the program does: created (title, language table)
  // and, when `show`, shown (listing). The program file itself need not
  // exist; its folder is where the language file is looked for.
  Tunzip_f& start(Zip zip, bool show = true, const std::string& programPath = "") {
    // The archive is the fixture's own copy. A test that wants to damage it after the start has to
    // change `zip_`, since changes to the object it passed in do not reach the window.
    zip_ = std::move(zip);
    const std::string path = programPath.empty() ? (root_ / "selvik.exe").string() : programPath;
    // Starting again replaces the window: the new one is constructed and then the old one is
    // destroyed. A reference from an earlier start() must not be used after this.
    window_ =
        std::make_unique<Tunzip_f>(app_, path, [this](const void*& bytes, std::uint32_t& size) {
          // On a failure the two outputs are left alone. On success they point straight into
          // `zip_`, so its bytes must not be replaced while a command is reading them, only
          // between commands.
          if (locate_ != EmbeddedArchive::found) return locate_;
          bytes = zip_.data();
          size = zip_.size();
          return locate_;
        });
    // Set before the window is created and shown, because both steps may report something. Damaged
    // entries of the listing and ignored settings are recorded this way as well, and tests
    // interested in later statuses clear the list first.
    window_->OnStatus = [this](const std::string& text, const std::string& entryName) {
      statuses_.emplace_back(text, entryName);
    };
    // The window takes plain functions: they reach this test through
    // `running`.
    running = this;
    // The resources have to be in reach before FormCreate, which already reads the title and the
    // language table.
    window_->commands.CarriedResource = carriedResource;
    // Nothing is really started. The request is recorded, the exit status chosen by the test is
    // handed back, and success is reported.
    window_->commands.StartProgram = [](const std::string& program, const std::string& commandLine,
                               const std::string& folder, platform::Wait wait, std::uint32_t& exitStatus) {
      running->started_.push_back({program, commandLine, folder, wait != platform::Wait::none});
      exitStatus = running->programExitStatus_;
      return true;
    };
    // Creating and showing are separate so that a test can stop in between: the texts are then in
    // place, but no row is listed yet and separators or a stray row can still be put in.
    window_->FormCreate();
    if (show) window_->FormShow();
    return *window_;
  }

  // To be called before start(), since the window reads its texts while it is created. A file
  // written later changes only windows started after that.
  void writeLanguageFile(const std::string& text) { writeFile(root_ / "selvik.lng", text); }

  static bool carriedResource(const char* name, const void*& bytes, std::uint32_t& size) {
    // A resource that exists but is empty is still found, with size 0. That is how the settings
    // tests tell an empty SETTINGS from none at all. The pointer handed out is valid until the map
    // entry changes.
    const auto found = running->resources_.find(name);
    if (found == running->resources_.end()) return false;
    bytes = found->second.data();
    size = static_cast<std::uint32_t>(found->second.size());
    return true;
  }

  static void select(Tunzip_f& window, std::initializer_list<std::size_t> rows) {
    // Adds to the selection and does not clear it first, so two calls select the rows of both.
    // Each change runs the window's own handler, which writes the summary into panel 0.
    for (std::size_t row : rows) window.ListView1.SetSelected(row, true);
  }

  static std::vector<std::string> captions(const Tunzip_f& window) {
    std::vector<std::string> result;
    for (std::size_t row = 0; row < window.ListView1.Count(); ++row) {
      result.push_back(window.ListView1.Item(row).Caption);
    }
    return result;
  }

  static const std::string& panel(const Tunzip_f& window, std::size_t index) {
    // Panel 0 holds the status, the selection summary or the counts, whichever came last, and
    // panel 1 the totals of the listing. A missing panel makes at() throw, which fails the test
    // rather than reading past the end.
    return window.StatusBar1.Panels.at(index).Caption;
  }

  // One application serves all the windows of a test, so its answers and records carry over from
  // one start() to the next.
  ScriptedApplication app_;
  Zip zip_;
  // What locating the archive answers. Changed after a good start, it makes the archive go away
  // under an open window.
  EmbeddedArchive locate_ = EmbeddedArchive::found;
  std::unique_ptr<Tunzip_f> window_;
  // The status text with the name of the entry it is about, in the order reported. The counts at
  // the end of an extraction go to panel 0 only and do not appear here.
  std::vector<std::pair<std::string, std::string>> statuses_;
  // The program's resources besides its archive, by name (SETTINGS,
  // LANGUAGE), and the programs it started.
  std::map<std::string, std::string> resources_;
  struct Started {
    std::string program, commandLine, folder;
    // True for any way of waiting. The fixture keeps only whether there was a wait, not which kind
    // it was.
    bool wait;
  };
  std::vector<Started> started_;
  std::uint32_t programExitStatus_ = 0;
  // The fixture that static functions work on, since a plain function pointer can carry no `this`.
  // start() sets it; a test that goes through runSelvikCommandLine instead has to set it before
  // the call.
  static EngineWindow* running;
  fs::path previous_;
  // Declared before `root_`, which is initialised from it; members are built in the order of their
  // declaration.
  ScratchFolder scratch_{"selvik-window"};
  fs::path root_ = scratch_.path();
  fs::path dest_;
};

using WindowListing = EngineWindow;
using WindowSelection = EngineWindow;
using WindowLanguage = EngineWindow;
using WindowTitle = EngineWindow;
using WindowTargetPath = EngineWindow;
using WindowOverwritePolicy = EngineWindow;
using WindowExtraction = EngineWindow;
using WindowProgress = EngineWindow;
using WindowDuringACommand = EngineWindow;
using WindowOtherCommands = EngineWindow;
// The run command's destination is the scratch folder, which lies in the
// system's temporary folder: that is pointed elsewhere, or every run would
// be moved into a folder of its own there.
class WindowSettings : public EngineWindow {
  TemporaryFolderAt temporary_{root_ / "tmp"};
};
EngineWindow* EngineWindow::running = nullptr;

// The archive of the worked example: three files of 100, 2000 and 3000000
// bytes and one folder.
Zip workedExample() {
  // The sizes add up to 3002100 bytes. That is seven digits, so it is shown in megabytes, and
  // 3002100 / 1048576 is 2.86, cut to "2 MB". The folder adds a row but neither size nor count.
  Entry small =
      datedEntry("small.txt", std::string(100, 's'), dosDate(2004, 3, 14), dosTime(9, 5, 6));
  return ZipBuilder()
      .add(small)
      .add(folderEntry("docs/"))
      .add("docs/mid.txt", std::string(2000, 'm'), 8)
      .add("big.bin", std::string(3000000, 'b'), 8)
      .build();
}

}  // namespace

// --- Listing -------------------------------------------------------------------

TEST_F(WindowListing, ArchiveThatCannotBeUsedLeavesTheListEmptyAndTheCommandsDisabled) {
  struct Case {
    const char* label;
    EmbeddedArchive locate;
    Zip zip;
    const char* listed;    // panel 0 after the listing and after extract all
    // The message after extract selected of a row listed earlier; null when
    // the archive opens and the row's entry alone fails, which the counts
    // then say in panel 0.
    const char* selected;
  };
  // The first five kinds fail already while the archive is opened, and the last opens but has
  // nothing in it. For extract all the two look the same to the user, a status text and no files,
  // while extract selected tells them apart.
  const Case cases[] = {
      {"no resource", EmbeddedArchive::notIncluded, Zip(), "Internal Zip archive not included",
       "Internal Zip archive not included"},
      {"not loadable", EmbeddedArchive::cannotLoad, Zip(), "Unable to load internal Zip archive",
       "Unable to load internal Zip archive"},
      {"not lockable", EmbeddedArchive::cannotLock, Zip(), "Unable to lock internal zip archive",
       "Unable to lock internal zip archive"},
      {"not a zip", EmbeddedArchive::found, rawBlock("this is no zip archive at all"),
       "Internal Zip Error", "Internal Zip Error"},
      {"no bytes", EmbeddedArchive::found, rawBlock(""), "Internal Zip Error",
       "Internal Zip Error"},
      // An end record at the very start of the block does not count as
      // found, so a bare empty archive is no archive at all.
      {"bare empty zip", EmbeddedArchive::found, ZipBuilder().build(), "Internal Zip Error",
       "Internal Zip Error"},
      // Extract selected looks names up without counting: the row's name is
      // simply not in an empty archive.
      {"empty zip after a stub", EmbeddedArchive::found, ZipBuilder().prefix("MZ stub").build(),
       "Zip is empty", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set before start(), because the listing asks for the archive at once.
    locate_ = c.locate;
    Tunzip_f& window = start(c.zip);
    EXPECT_EQ(panel(window, 0), c.listed);
    EXPECT_EQ(panel(window, 1), "");
    EXPECT_EQ(window.ListView1.Count(), 0u);
    EXPECT_FALSE(window.ToolButton2.Enabled);
    EXPECT_FALSE(window.ToolButton4.Enabled);
    EXPECT_TRUE(window.commands.archiveFailed);

    window.Edit2.Text = dest_.string();
    // Overwrites the status left by the listing, so that the next check proves that the command
    // itself reported the failure again.
    window.setStatus("before");
    window.extrairetout1Click();
    EXPECT_EQ(panel(window, 0), c.listed);
    // A command whose archive cannot be used must not create even the destination folder.
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_EQ(window.ProgressBar1.Position, 0);

    // A row listed from a good archive, then the archive goes away.
    locate_ = EmbeddedArchive::found;
    Tunzip_f& again = start(ZipBuilder().add("a.txt", "alpha").build());
    again.Edit2.Text = dest_.string();
    select(again, {0});
    // The window now has a selected row from an archive it can no longer read. The button is still
    // enabled, so the command has to find out by itself.
    locate_ = c.locate;
    zip_ = c.zip;
    // The good listing just before and the earlier cases have left records, and the comparisons
    // below are for whole lists.
    statuses_.clear();
    app_.informations.clear();
    again.extraire1Click();
    if (c.selected != nullptr) {
      EXPECT_EQ(panel(again, 0), c.selected);
      EXPECT_TRUE(app_.informations.empty());
    } else {
      EXPECT_EQ(statuses_, (std::vector<std::pair<std::string, std::string>>{{"Zip file corrupted", "a.txt"}}));
      // The one selected row counts as failed, although the archive as a whole was opened: 0
      // extracted, 0 skipped, 1 failed.
      EXPECT_EQ(panel(again, 0), countsLine(0, 0, 1, dest_.string()));
      EXPECT_EQ(app_.informations,
                (std::vector<std::string>{"These entries were not extracted:\n\na.txt: Zip file corrupted\n"}));
    }
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_EQ(again.ProgressBar1.Position, 0);
  }
}

TEST_F(WindowListing, RowsAndTotalsOfTheWorkedExample) {
  // Kept here as well as passed on, because the expected compressed sizes are read from its
  // records rather than written out: they depend on the compressor.
  const Zip zip = workedExample();
  Tunzip_f& window = start(zip);

  struct Row {
    const char* caption;
    std::uint32_t size;
    int image;
  };
  // The image index is 0 for a folder and 1 for a file. The rows come in the order of the archive,
  // not sorted.
  const Row expected[] = {
      {"small.txt", 100, 1}, {"docs/", 0, 0}, {"docs/mid.txt", 2000, 1}, {"big.bin", 3000000, 1}};
  ASSERT_EQ(window.ListView1.Count(), 4u);
  for (std::size_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(expected[row].caption);
    const ui::TListItem& item = window.ListView1.Item(row);
    EXPECT_EQ(item.Caption, expected[row].caption);
    ASSERT_EQ(item.SubItems.size(), 3u);
    // The compressed size is the archive's own record, unlike the size for
    // the deflated entries.
    EXPECT_EQ(item.SubItems[0],
              std::to_string(get32(zip.bytes, zip.centralRecord[row] + central::compressedSize)));
    EXPECT_EQ(item.SubItems[1], std::to_string(expected[row].size));
    EXPECT_EQ(item.ImageIndex, expected[row].image);
    EXPECT_FALSE(item.Selected);
  }
  // Three million equal bytes deflate to far fewer, so the two size columns must differ. This
  // would show if one of them were filled from the wrong field.
  EXPECT_NE(window.ListView1.Item(3).SubItems[0], window.ListView1.Item(3).SubItems[1]);
  // The stored time is 09:05:06. The column stops at the minutes and drops the seconds.
  EXPECT_EQ(window.ListView1.Item(0).SubItems[2], "14/03/2004 09:05");
  EXPECT_EQ(panel(window, 1), "Total : 3 files, 2 MB");
  EXPECT_EQ(panel(window, 0), "");
  EXPECT_FALSE(window.commands.archiveFailed);
  EXPECT_FALSE(window.commands.entryFailed);
  EXPECT_TRUE(window.ToolButton4.Enabled);
  // Extract all needs rows, extract selected needs a selected one. Right after a listing nothing
  // is selected.
  EXPECT_FALSE(window.ToolButton2.Enabled);
}

TEST_F(WindowListing, RowsPresentBeforeTheListingAreRemoved) {
  Tunzip_f& window = start(ZipBuilder().add("a.txt", "1").build(), false);
  // Put in between creating and showing, so it is there when the listing starts and has to be
  // cleared by it.
  window.ListView1.Add({"stray", {"1", "1", ""}, 1, false});
  window.FormShow();
  EXPECT_EQ(captions(window), std::vector<std::string>{"a.txt"});
}

TEST_F(WindowListing, FoldersOnlyCountNoFiles) {
  Tunzip_f& window = start(
      ZipBuilder().add(folderEntry("a/")).add(folderEntry("a/b/")).add(folderEntry("c/")).build());
  ASSERT_EQ(window.ListView1.Count(), 3u);
  for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(window.ListView1.Item(row).ImageIndex, 0);
  EXPECT_EQ(panel(window, 1), "Total : 0 files, 0 B");
  // The button follows the number of rows, not the number of files, so an archive of nothing but
  // folders can still be extracted.
  EXPECT_TRUE(window.ToolButton4.Enabled);
}

TEST_F(WindowListing, SizesBeyondTwoGigabytesAreShownUnsignedAndSummedWithoutWrapping) {
  Zip zip = ZipBuilder().add("three.bin", "x", 8).add("four.bin", "y", 8).build();
  // Both sizes exceed 2147483647, the largest signed 32-bit value, so a signed reading would give
  // negative numbers. The small data behind them is not read by a listing.
  claimSize(zip, 0, 3000000000u);
  claimSize(zip, 1, 4000000000u);
  Tunzip_f& window = start(zip);
  ASSERT_EQ(window.ListView1.Count(), 2u);
  EXPECT_EQ(window.ListView1.Item(0).SubItems[1], "3000000000");
  EXPECT_EQ(window.ListView1.Item(1).SubItems[1], "4000000000");
  // 7000000000 in 32 bits would wrap to 2705032704, "2 GB".
  EXPECT_EQ(panel(window, 1), "Total : 2 files, 6 GB");
  select(window, {1});
  EXPECT_EQ(panel(window, 0), summary(window, 1, "3 GB"));
  // Row 1 is still selected, so this makes two rows and a sum of 7000000000. Divided by 1073741824
  // that is 6.5, cut to 6; the single row before was 3.7, cut to 3.
  select(window, {0});
  EXPECT_EQ(panel(window, 0), summary(window, 2, "6 GB"));
}

// The unit changes at 1000, 1000000 and 1000000000, but the division is by 1024, 1048576 and
// 1073741824, with the fraction cut. So 1000 has four digits and shows as "0 KB", 999999 / 1024 is
// 976, and from thirteen digits on the bare number is given.
TEST_F(WindowListing, SizeTextPicksTheUnitByDigitCountAndTheValueByPowersOf1024) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "0 KB"},
      {2100, "2 KB"},
      {999999, "976 KB"},
      {1000000, "0 MB"},
      {1048576, "1 MB"},
      {3002100, "2 MB"},
      {999999999, "953 MB"},
      {1000000000, "0 GB"},
      {3000000000u, "2 GB"},
      {4294967295u, "3 GB"},
      {999999999999ull, "931 GB"},
      {1000000000000ull, "1000000000000"},
      // The widest numbers: twenty digits, the first power of ten that the
      // largest value holds once.
      {9999999999999999999ull, "9999999999999999999"},
      {10000000000000000000ull, "10000000000000000000"},
      {18446744073709551615ull, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatSize(c.first), c.second) << c.first;
  }
}

TEST_F(WindowListing, DateColumnShowsTheStoredTimeToTheMinuteOrTheUtCreationTime) {
  // The DOS date is years away from the times in the extra field, so the row tells which of them
  // was used.
  Entry universal = datedEntry("ut.txt", "u", dosDate(2010, 1, 1), dosTime(0, 0, 0));
  // Write, access and creation times in that order; the creation time
  // (1000000000 s) is the one shown.
  universal.localExtra = extendedTimestamp(0x07, {86400, 2 * 86400, 1000000000});
  Tunzip_f& window =
      start(ZipBuilder()
                .add(datedEntry("worked.txt", "w", dosDate(2004, 3, 14), dosTime(9, 5, 6)))
                .add(datedEntry("late.txt", "l", dosDate(1999, 12, 31), dosTime(23, 59, 58)))
                .add(datedEntry("early.txt", "e", dosDate(1980, 1, 1), dosTime(0, 0, 0)))
                .add(universal)
                .build());
  // Times are cut, not rounded: 23:59:58 stays 23:59 on the same day. The last row is 1000000000
  // seconds after 1970 began, which is 01:46:40 on 9 September 2001 in UTC, whatever the zone of
  // the machine.
  const char* const expected[] = {"14/03/2004 09:05", "31/12/1999 23:59", "01/01/1980 00:00",
                                  "09/09/2001 01:46"};
  ASSERT_EQ(window.ListView1.Count(), 4u);
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(window.ListView1.Item(row).SubItems[2], expected[row])
        << window.ListView1.Item(row).Caption;
  }
}

TEST_F(WindowListing, DateColumnUsesTheSystemSeparators) {
  Tunzip_f& window =
      start(ZipBuilder()
                .add(datedEntry("worked.txt", "w", dosDate(2004, 3, 14), dosTime(9, 5, 6)))
                .build(),
            false);
  // The rows are formatted while the window is shown, so the separators have to be changed before
  // that. Either may be any text, not just the usual character.
  window.DateSeparator = ".";
  window.TimeSeparator = "h";
  window.FormShow();
  ASSERT_EQ(window.ListView1.Count(), 1u);
  EXPECT_EQ(window.ListView1.Item(0).SubItems[2], "14.03.2004 09h05");
}

TEST_F(WindowListing, DamagedEntryGetsNoRowWhileTheOthersAreListed) {
  Zip zip = ZipBuilder()
                .add("first.txt", std::string(10, '1'))
                .add("damaged.txt", std::string(20, '2'))
                .add("last.txt", std::string(30, '3'))
                .build();
  // Damaged before the start, so the listing itself meets it. The row is left out and so are its
  // 20 bytes: the total is 10 + 30 = 40 in two files.
  breakLocalHeader(zip, 1);
  Tunzip_f& window = start(zip);
  EXPECT_EQ(captions(window), (std::vector<std::string>{"first.txt", "last.txt"}));
  EXPECT_EQ(panel(window, 0), "Zip file corrupted");
  EXPECT_EQ(panel(window, 1), "Total : 2 files, 40 B");
  // A bad entry and a bad archive are kept apart: the first lets the others be listed and
  // extracted, the second stops the command.
  EXPECT_TRUE(window.commands.entryFailed);
  EXPECT_FALSE(window.commands.archiveFailed);
}

TEST_F(WindowListing, ExtractAllIsEnabledAsSoonAsTheFirstRowIsAdded) {
  std::vector<bool> enabledAtMessages;
  // Goes through `window_`, since start() has not returned its reference yet when the listing
  // calls back. The member is already set by then.
  app_.onEveryMessageCall = [&] { enabledAtMessages.push_back(window_->ToolButton4.Enabled); };
  start(ZipBuilder().add("a", "1").add("b", "2").add("c", "3").build());
  // Messages are handled once before each entry: the first time there is no row, and from the
  // second on there is at least one. A user can therefore start a command before the listing has
  // ended.
  EXPECT_EQ(enabledAtMessages, (std::vector<bool>{false, true, true}));
}

// --- Selection -----------------------------------------------------------------

TEST_F(WindowSelection, SummaryAndExtractSelectedFollowEverySelectionChange) {
  Tunzip_f& window = start(workedExample());
  struct Step {
    std::size_t row;
    bool selected;
    int files;
    const char* size;
  };
  // The running sums are 100, 2100, 2100, 3002100, 3002000, 2000, 2000 and 0 bytes. The drop from
  // "2 MB" to "1 KB" is 3002000 less the 3000000 of the big file, and 2000 / 1024 cut to 1.
  const Step steps[] = {
      {0, true, 1, "100 B"},
      {2, true, 2, "2 KB"},
      // A folder row is a selected row of no size.
      {1, true, 3, "2 KB"},
      {3, true, 4, "2 MB"},
      {0, false, 3, "2 MB"},
      {3, false, 2, "1 KB"},
      {1, false, 1, "1 KB"},
      {2, false, 0, "0 B"},
  };
  for (const Step& step : steps) {
    const std::string expected = summary(window, step.files, step.size);
    SCOPED_TRACE(expected);
    window.ListView1.SetSelected(step.row, step.selected);
    EXPECT_EQ(panel(window, 0), expected);
    // The summary goes through the same status path as messages do, so listeners outside the
    // window get it as well.
    EXPECT_EQ(statuses_.back().first, expected);
    EXPECT_EQ(window.ToolButton2.Enabled, window.ListView1.SelCount() > 0);
    EXPECT_TRUE(window.ToolButton4.Enabled);
  }
  EXPECT_FALSE(window.ToolButton2.Enabled);
}

TEST_F(WindowSelection, WorkedExampleInTheDefaultTexts) {
  Tunzip_f& window = start(workedExample());
  // 100 and 2000 bytes make 2100, which is "2 KB". The text is written out here, unlike in the
  // test above, so that a change of the default wording shows.
  select(window, {0, 2});
  EXPECT_EQ(panel(window, 0), "Selected : 2 files, 2 KB");
  window.ListView1.SetSelected(0, false);
  window.ListView1.SetSelected(2, false);
  // Taking the last row out leaves a summary of nothing in the panel; the panel is not emptied and
  // does not go back to an earlier status.
  EXPECT_EQ(panel(window, 0), "Selected : 0 files, 0 B");
}

TEST_F(WindowSelection, PopupMenuItemsFollowTheListAndTheSelection) {
  struct Case {
    const char* label;
    Zip zip;
    std::vector<std::size_t> selected;
    bool extractSelected, extractAll;
  };
  const Case cases[] = {
      {"empty archive", ZipBuilder().prefix("MZ stub").build(), {}, false, false},
      {"rows, none selected", ZipBuilder().add("a", "1").add("b", "2").build(), {}, false, true},
      {"one selected", ZipBuilder().add("a", "1").add("b", "2").build(), {1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Tunzip_f& window = start(c.zip);
    for (std::size_t row : c.selected) window.ListView1.SetSelected(row, true);
    // The opposite of what is expected, so that the handler must set both.
    window.extraire1.Enabled = !c.extractSelected;
    window.extrairetout1.Enabled = !c.extractAll;
    // The items are brought up to date only when the menu opens, which is what this call stands
    // for.
    window.PopupMenu1Popup();
    EXPECT_EQ(window.extraire1.Enabled, c.extractSelected);
    EXPECT_EQ(window.extrairetout1.Enabled, c.extractAll);
  }
}

// --- Language table ------------------------------------------------------------

struct LanguageText {
  // One text of the language file: where it stands in the file, what it is without one, and how to
  // read it back from the window. The tests below all work from this table, so a new text needs an
  // entry here to be covered.
  const char* section;
  const char* key;
  const char* defaultText;
  std::function<std::string(const Tunzip_f&)> shown;
};

const std::vector<LanguageText>& languageTexts() {
  static const std::vector<LanguageText> texts = [] {
    std::vector<LanguageText> t;
    // The position in this list is the key under [String] and also the index into the window's
    // Strings, so the order must not change.
    const char* const strings[] = {"Internal Zip archive not included",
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
                                   " extracted, ",
                                   " skipped, ",
                                   " failed, in ",
                                   "Cancelled: ",
                                   "These entries were not extracted:",
                                   "and ",
                                   " more"};
    static const char* const keys[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                       "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
    // The bound has to match both arrays. `n` is captured by value, so each entry reads its own
    // string after the loop has ended.
    for (int n = 0; n < 20; ++n) {
      t.push_back({"String", keys[n], strings[n], [n](const Tunzip_f& w) { return w.Strings[n]; }});
    }
    // A list that is too short gives a text no test expects, so the test fails with the key's name
    // instead of reading past the end.
    auto item = [](std::size_t i) {
      return [i](const Tunzip_f& w) {
        return i < w.overwrite.Items.size() ? w.overwrite.Items[i] : std::string("<missing>");
      };
    };
    auto column = [](std::size_t i) {
      return [i](const Tunzip_f& w) { return w.ListView1.Columns.at(i).Caption; };
    };
    // The answers are in the order yes, yes to all, no, no to all, cancel, with the keys Cap12 to
    // Cap16.
    auto answer = [](std::size_t i) { return [i](const Tunzip_f& w) { return w.AnswerCaptions[i]; }; };
    t.insert(
        t.end(),
        {
            {"Menu", "Options", "&Options", [](const Tunzip_f& w) { return w.Options1.Caption; }},
            {"Menu", "Infos", "&Infos", [](const Tunzip_f& w) { return w.Infos1.Caption; }},
            {"Menu", "Exit", "&Exit", [](const Tunzip_f& w) { return w.Exit1.Caption; }},
            {"Menu", "Extract selected", "&Extract selected",
             [](const Tunzip_f& w) { return w.extraire1.Caption; }},
            {"Menu", "Extract all", "E&xtract all",
             [](const Tunzip_f& w) { return w.extrairetout1.Caption; }},
            {"Hint", "But1", "Extract selection",
             [](const Tunzip_f& w) { return w.ToolButton2.Hint; }},
            {"Hint", "But2", "Extract all", [](const Tunzip_f& w) { return w.ToolButton4.Hint; }},
            {"Hint", "But3", "Select destination dir",
             [](const Tunzip_f& w) { return w.SpeedButton1.Hint; }},
            {"Hint", "But4", "Windows temp dir",
             [](const Tunzip_f& w) { return w.SpeedButton2.Hint; }},
            {"Caption", "Cap1", "Destination dir",
             [](const Tunzip_f& w) { return w.GroupBox2.Caption; }},
            {"Caption", "Cap2", "Unzip options",
             [](const Tunzip_f& w) { return w.GroupBox1.Caption; }},
            {"Caption", "Cap3", "Extract with path",
             [](const Tunzip_f& w) { return w.usedir.Caption; }},
            {"Caption", "Cap4", "Overwrite : ", [](const Tunzip_f& w) { return w.Label2.Caption; }},
            {"Caption", "Cap5", "Ask before", item(0)},
            {"Caption", "Cap6", "OverWrite", item(1)},
            {"Caption", "Cap7", "Skip", item(2)},
            {"Caption", "Cap8", "File", column(0)},
            {"Caption", "Cap9", "Zip size", column(1)},
            {"Caption", "Cap10", "Size", column(2)},
            {"Caption", "Cap11", "Date", column(3)},
            {"Caption", "Cap12", "&Yes", answer(0)},
            {"Caption", "Cap13", "Yes to &all", answer(1)},
            {"Caption", "Cap14", "&No", answer(2)},
            {"Caption", "Cap15", "N&o to all", answer(3)},
            {"Caption", "Cap16", "&Cancel", answer(4)},
        });
    return t;
  }();
  return texts;
}

// Every text of the table equals `unchanged` of its entry but those named
// in `changed` ("Section/Key" → text), and the fixed texts stay.
void expectTexts(const Tunzip_f& window, const std::map<std::string, std::string>& changed,
                 const std::function<std::string(const LanguageText&)>& unchanged) {
  for (const LanguageText& text : languageTexts()) {
    const std::string name = std::string(text.section) + "/" + text.key;
    const auto found = changed.find(name);
    // `unchanged` is asked only for keys not in `changed`. It lets one caller compare with the
    // defaults, another with a reference window, and a third make any such key a failure.
    EXPECT_EQ(text.shown(window), found == changed.end() ? unchanged(text) : found->second) << name;
  }
  // These are not in the table, so a language file must leave them alone: three policies with
  // "ask" chosen, the "Temp" caption, the box for paths ticked and an empty destination.
  EXPECT_EQ(window.overwrite.Items.size(), 3u);
  EXPECT_EQ(window.overwrite.ItemIndex, askPolicy);
  EXPECT_EQ(window.SpeedButton2.Caption, "Temp");
  EXPECT_TRUE(window.usedir.Checked);
  EXPECT_EQ(window.Edit2.Text, "");
}

TEST_F(WindowLanguage, WithoutALanguageFileEveryTextIsItsDefault) {
  expectTexts(start(ZipBuilder().add("a", "1").build(), false), {},
              [](const LanguageText& text) { return text.defaultText; });
}

TEST_F(WindowLanguage, EveryKeyIsReadIntoItsOwnPlace) {
  std::string file;
  std::string section;
  std::map<std::string, std::string> changed;
  for (const LanguageText& text : languageTexts()) {
    // The table is grouped by section, so each header is written once, just before its first key.
    if (text.section != section) {
      section = text.section;
      file += "[" + section + "]\n";
    }
    // Each value names its own section and key, such as "<Menu Exit>". Two keys exchanged in the
    // window's code would show up as the wrong name.
    const std::string value = "<" + section + " " + text.key + ">";
    file += std::string(text.key) + "=" + value + "\n";
    changed[section + "/" + text.key] = value;
  }
  writeLanguageFile(file);
  // All keys are in `changed` here, so this text is used only if one were left out, and then
  // nothing would match it.
  expectTexts(start(ZipBuilder().add("a", "1").build(), false), changed,
              [](const LanguageText& text) { return "<not read: " + std::string(text.key) + ">"; });
}

TEST_F(WindowLanguage, PartialQuotedEmptyAndMisplacedValues) {
  struct Case {
    const char* label;
    const char* file;
    std::map<std::string, std::string> changed;
  };
  // The quotes themselves are dropped but protect the spaces inside, while unquoted values are
  // trimmed at both ends. An empty value counts as given and blanks the text. Section and key
  // names match in any case, but a key under the wrong section changes nothing.
  const Case cases[] = {
      {"one caption", "[Caption]\nCap5=Demander\n", {{"Caption/Cap5", "Demander"}}},
      {"quotes keep spaces",
       "[Menu]\nOptions=\"  Opt  \"\nInfos=' Inf '\n",
       {{"Menu/Options", "  Opt  "}, {"Menu/Infos", " Inf "}}},
      {"spaces around dropped",
       "[Hint]\nBut1=   Extraire la sélection   \n",
       {{"Hint/But1", "Extraire la sélection"}}},
      {"empty value", "[Menu]\nExit=\n", {{"Menu/Exit", ""}}},
      {"names without case",
       "[caption]\nCAP1=Dossier\n[sTRING]\n10=Choisir\n",
       {{"Caption/Cap1", "Dossier"}, {"String/10", "Choisir"}}},
      {"key of another section", "[Menu]\nCap1=Misplaced\n[Hint]\nExit=Misplaced\n", {}},
      {"spaces inside a key",
       "[Menu]\nExtract selected=Extraire\n",
       {{"Menu/Extract selected", "Extraire"}}},
  };
  // What is not in a file is what a window without one shows (the defaults
  // themselves are the test above).
  ScriptedApplication quiet;
  // Its program path is in a folder that does not exist, so no language file can be found there.
  // It has an application of its own, which keeps its title out of `app_`, and it is only created,
  // never shown, so it needs no archive.
  Tunzip_f reference(quiet, (root_ / "no language here" / "selvik.exe").string(),
                     [](const void*&, std::uint32_t&) { return EmbeddedArchive::notIncluded; });
  reference.FormCreate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeLanguageFile(c.file);
    expectTexts(start(ZipBuilder().add("a", "1").build(), false), c.changed,
                [&reference](const LanguageText& text) { return text.shown(reference); });
  }
}

TEST_F(WindowLanguage, TheFileIsSelvikLngBesideTheProgramWhateverTheProgramsName) {
  writeLanguageFile("[Caption]\nCap1=From selvik.lng\n");
  writeFile(root_ / "Photos2004.lng", "[Caption]\nCap1=From Photos2004.lng\n");
  Tunzip_f& window =
      start(ZipBuilder().add("a", "1").build(), false, (root_ / "Photos2004.exe").string());
  // The language file's name is fixed, while the title follows the program's name. A renamed
  // program therefore keeps its translation, and a file named after the program is not read.
  EXPECT_EQ(fs::path(window.commands.languageFilePath()).filename(), "selvik.lng");
  EXPECT_EQ(window.GroupBox2.Caption, "From selvik.lng");
  EXPECT_EQ(window.Caption, "photos2004");
}

TEST_F(WindowLanguage, MessagesShownAreTheTranslatedOnes) {
  writeLanguageFile(
      "[String]\n"
      "0=Pas d'archive\n"
      "7=Echec\n"
      "9=\" existe déjà. Remplacer ?\"\n"
      "11=\"Choisis : \"\n"
      "12=\" fichiers, \"\n"
      "13=\" extraits, \"\n"
      "14=\" sautés, \"\n"
      "15=\" en échec, dans \"\n"
      "17=Non extraits :\n");
  locate_ = EmbeddedArchive::notIncluded;
  // Text 0 is used during the listing itself, so the translated texts have to be loaded before the
  // archive is looked for.
  EXPECT_EQ(panel(start(Zip()), 0), "Pas d'archive");

  locate_ = EmbeddedArchive::found;
  // One entry that can be extracted and one that cannot, so that a single command goes through the
  // question, the failure text, the counts and the list of failures.
  Tunzip_f& window =
      start(ZipBuilder().add("x.txt", "new").add(crcDamagedEntry("bad.txt", "bytes")).build());
  select(window, {0});
  EXPECT_EQ(panel(window, 0), "Choisis : 1 fichiers, 3 B");

  window.Edit2.Text = dest_.string();
  fs::create_directories(dest_);
  writeFile(dest_ / "x.txt", "old");
  app_.answers = {Answer::yes};
  window.extrairetout1Click();
  // A value holds no line break, so the question is one line.
  EXPECT_EQ(app_.questions, (std::vector<std::string>{"File : x.txt existe déjà. Remplacer ?"}));
  EXPECT_EQ(readFile(dest_ / "x.txt"), "new");
  EXPECT_EQ(statuses_.back(), (std::pair<std::string, std::string>{"Echec", "bad.txt"}));
  EXPECT_EQ(panel(window, 0), "1 extraits, 0 sautés, 1 en échec, dans " + dest_.string());
  // The heading comes from the language file. The reason after the name has no key in the table
  // and stays in English.
  EXPECT_EQ(app_.informations, (std::vector<std::string>{"Non extraits :\n\nbad.txt: CRC mismatch\n"}));
}

// --- Title -----------------------------------------------------------------------

TEST_F(WindowTitle, IsTheProgramFileNameWithoutItsExtensionInLowerCase) {
  // The folder is cut off at a backslash as well as a slash, on every system. Only the last
  // extension goes, so "Mixed.Name.exe" keeps its first dot.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\x\\Photos2004.exe", "photos2004"},
      {"SETUP.EXE", "setup"},
      {"C:\\Program Files\\My Tool.Exe", "my tool"},
      {"/opt/apps/Mixed.Name.exe", "mixed.name"},
      // Only a dot and three characters make an extension that is dropped.
      {"C:\\x\\Archive.gz", "archive.gz"},
      {"C:\\x\\README", "readme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Tunzip_f& window = start(ZipBuilder().add("a", "1").build(), false, c.first);
    EXPECT_EQ(window.Caption, c.second);
    // The caption of the window and the title of the application are set together and must not
    // differ.
    EXPECT_EQ(app_.Title, c.second);
  }
}

// --- Target paths ------------------------------------------------------------------

TEST_F(WindowTargetPath, FollowsTheDestinationAndTheWithPathOption) {
  struct Case {
    const char* name;
    bool usedir;
    const char* edit;
    std::optional<std::string> path;  // none: refused
  };
  const std::optional<std::string> refused;
  // With paths, slashes become backslashes and names that climb with "..", start at a root or
  // carry a drive are refused; "..a" and "b..c" only contain dots and pass. Flat, only what
  // follows the last slash, backslash or colon counts, so "../x.txt" becomes "x.txt" and "docs/"
  // is the destination itself.
  const Case cases[] = {
      {"a/b/x.txt", true, "C:\\out", "C:\\out\\a\\b\\x.txt"},
      {"a/b/x.txt", true, "C:\\out\\", "C:\\out\\a\\b\\x.txt"},
      {"a/b/x.txt", true, "", "a\\b\\x.txt"},
      {"a/b/x.txt", true, "rel", "rel\\a\\b\\x.txt"},
      {"a/b/x.txt", false, "C:\\out", "C:\\out\\x.txt"},
      {"a/b/x.txt", false, "", "x.txt"},
      {"a\\b\\x.txt", false, "C:\\out\\", "C:\\out\\x.txt"},
      {"docs/", true, "C:\\out", "C:\\out\\docs\\"},
      {"docs/", false, "C:\\out", "C:\\out\\"},
      {"..a/b..c", true, "C:\\out", "C:\\out\\..a\\b..c"},
      {"../x.txt", true, "C:\\out", refused},
      {"../x.txt", false, "C:\\out", "C:\\out\\x.txt"},
      {"/abs.txt", true, "C:\\out", refused},
      {"/abs.txt", false, "C:\\out", "C:\\out\\abs.txt"},
      {"\\abs.txt", true, "", refused},
      {"c:x.txt", true, "C:\\out", refused},
      {"c:x.txt", false, "C:\\out", "C:\\out\\x.txt"},
      {"a/../../x", true, "C:\\out", refused},
      {"a/../../x", false, "", "x"},
      {"a/..", true, "C:\\out", refused},
      {"..", true, "", refused},
  };
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build(), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.usedir ? " with path, in '" : " flat, in '") + c.edit +
                 "'");
    window.usedir.Checked = c.usedir;
    window.Edit2.Text = c.edit;
    // Filled with a text no case expects, so a target that was accepted but not written to the
    // output would be noticed.
    std::string path = "untouched";
    const bool accepted =
        EngineCommands::targetProblem(window.request(), c.name, path) == failure::Reason::none;
    EXPECT_EQ(accepted, c.path.has_value());
    // Both are checked, so that a wrong acceptance is reported by the line above and does not read
    // an empty optional here.
    if (accepted && c.path) {
      EXPECT_EQ(path, *c.path);
    }
  }
}

// --- Overwrite policy ------------------------------------------------------------

TEST_F(WindowOverwritePolicy, DecidesByPolicyAndAnswer) {
  // What is at the target before the decision. A folder there is not a file to be overwritten, so
  // the policy does not apply to it.
  enum class There { nothing, file, readOnlyFile, folder };
  struct Case {
    const char* label;
    There there;
    int policy;
    std::optional<Answer> answer;  // the question is asked exactly when there is one
    bool mayWrite;
  };
  // Closing the question counts as yes, and so does having no policy selected. A read-only file is
  // treated like any other here: this step only decides whether to try, and a write that then
  // fails is the extraction's matter.
  const Case cases[] = {
      {"nothing there, ask", There::nothing, askPolicy, std::nullopt, true},
      {"folder there, ask", There::folder, askPolicy, std::nullopt, true},
      {"folder there, skip", There::folder, skipPolicy, std::nullopt, true},
      {"file, ask, yes", There::file, askPolicy, Answer::yes, true},
      {"file, ask, no", There::file, askPolicy, Answer::no, false},
      {"file, ask, closed", There::file, askPolicy, Answer::closed, true},
      {"file, overwrite", There::file, overwritePolicy, std::nullopt, true},
      {"file, skip", There::file, skipPolicy, std::nullopt, false},
      {"file, no policy selected", There::file, -1, std::nullopt, true},
      {"read-only file, ask, no", There::readOnlyFile, askPolicy, Answer::no, false},
      {"read-only file, ask, yes", There::readOnlyFile, askPolicy, Answer::yes, true},
      {"read-only file, overwrite", There::readOnlyFile, overwritePolicy, std::nullopt, true},
      {"read-only file, skip", There::readOnlyFile, skipPolicy, std::nullopt, false},
  };
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build(), false);
  const fs::path folder = dest_ / "sub";
  const fs::path target = folder / "x.txt";
  // Joined with a backslash, as the engine's own target paths are, although the file was made
  // through fs::path. The check has to find it on systems that use a slash too.
  const std::string path = folder.string() + "\\x.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    fs::create_directories(folder);
    if (c.there == There::folder) fs::create_directory(target);
    if (c.there == There::file || c.there == There::readOnlyFile) writeFile(target, "old");
    if (c.there == There::readOnlyFile) setWritable(target, false);
    window.overwrite.ItemIndex = c.policy;
    app_.questions.clear();
    app_.answers.clear();
    if (c.answer) app_.answers.push_back(*c.answer);

    // Asked directly, without an extraction, so the archive's content plays no part. The last
    // argument is the name used in the question, the one before it the path looked at.
    EXPECT_EQ(window.commands.mayWrite(window.request().existing, path, "sub/x.txt"), c.mayWrite);
    if (c.answer) {
      EXPECT_EQ(app_.questions, std::vector<std::string>{question(window, "sub/x.txt")});
    } else {
      EXPECT_TRUE(app_.questions.empty());
    }
  }
}

TEST_F(WindowOverwritePolicy, QuestionNamesTheFileInTheDefaultTexts) {
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build(), false);
  fs::create_directories(dest_ / "sub");
  writeFile(dest_ / "sub" / "x.txt", "old");
  app_.answers = {Answer::no};
  // The entry's name as stored, not only its file's.
  EXPECT_FALSE(window.commands.mayWrite(window.request().existing, dest_.string() + "\\sub\\x.txt", "sub/x.txt"));
  EXPECT_EQ(app_.questions,
            std::vector<std::string>{"File : sub/x.txt\n\r already exist. Overwrite ?"});
}

// --- Extraction --------------------------------------------------------------------

TEST_F(WindowExtraction, DestinationAndWithPathOptionPlaceTheEntries) {
  struct Case {
    const char* label;
    std::string edit;
    bool usedir;
    Tree expected;  // below the scratch folder
  };
  const std::string dest = dest_.string();
  // The folders of "a/b/c.txt" are not entries of the archive; extraction makes them on the way.
  // "docs/" is an entry and appears even though it holds nothing.
  const Tree withPaths = {{"out/", ""},           {"out/a/", ""},
                          {"out/a/b/", ""},       {"out/a/b/c.txt", "cee"},
                          {"out/top.txt", "top"}, {"out/docs/", ""}};
  const Case cases[] = {
      {"absolute", dest, true, withPaths},
      {"absolute with a backslash", dest + "\\", true, withPaths},
      {"absolute, flat", dest, false, {{"out/", ""}, {"out/c.txt", "cee"}, {"out/top.txt", "top"}}},
      {"empty",
       "",
       true,
       {{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "cee"}, {"top.txt", "top"}, {"docs/", ""}}},
      {"empty, flat", "", false, {{"c.txt", "cee"}, {"top.txt", "top"}}},
      {"relative",
       "rel\\sub",
       true,
       {{"rel/", ""},
        {"rel/sub/", ""},
        {"rel/sub/a/", ""},
        {"rel/sub/a/b/", ""},
        {"rel/sub/a/b/c.txt", "cee"},
        {"rel/sub/top.txt", "top"},
        {"rel/sub/docs/", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Tunzip_f& window = start(ZipBuilder()
                                 .add("a/b/c.txt", "cee", 8)
                                 .add("top.txt", "top")
                                 .add(folderEntry("docs/"))
                                 .build());
    window.Edit2.Text = c.edit;
    window.usedir.Checked = c.usedir;
    window.extrairetout1Click();
    // The whole scratch folder is compared, not just the destination, so a file written beside it
    // would show. The flat cases have no "docs/", because a folder entry without its path has
    // nothing left to create.
    EXPECT_EQ(treeOf(root_), c.expected);
    // Where they went: the folder typed, or the current one.
    EXPECT_EQ(panel(window, 0), countsLine(3, 0, 0, !c.edit.empty() ? c.edit : fs::current_path().string()));
    EXPECT_FALSE(window.commands.entryFailed);
    // The destinations differ from case to case and lie in the scratch folder itself when the box
    // is empty, so all of it is cleared, while the folder stays as the current one.
    emptyFolder(root_);
  }
}

TEST_F(WindowExtraction, FlatEntriesOfTheSameNameMeetTheOverwritePolicy) {
  struct Case {
    const char* label;
    int policy;
    std::vector<Answer> answers;
    const char* kept;
  };
  // Without paths both entries become "x.txt", so the second finds the file that the first wrote a
  // moment ago. The policy has to look at the disk for each entry, not once at the start.
  const Case cases[] = {
      {"ask, yes", askPolicy, {Answer::yes}, "from b"},
      {"ask, no", askPolicy, {Answer::no}, "from a"},
      {"ask, closed", askPolicy, {Answer::closed}, "from b"},
      {"overwrite", overwritePolicy, {}, "from b"},
      {"skip", skipPolicy, {}, "from a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    Tunzip_f& window =
        start(ZipBuilder().add("a/x.txt", "from a").add("b/x.txt", "from b", 8).build());
    window.Edit2.Text = dest_.string();
    window.usedir.Checked = false;
    window.overwrite.ItemIndex = c.policy;
    app_.questions.clear();
    app_.answers.assign(c.answers.begin(), c.answers.end());
    window.extrairetout1Click();
    EXPECT_EQ(treeOf(dest_), (Tree{{"x.txt", c.kept}}));
    // The second entry is the one asked about, by the name it is stored
    // under.
    EXPECT_EQ(app_.questions,
              std::vector<std::string>(c.answers.size(), question(window, "b/x.txt")));
    // Overwriting counts both entries as extracted, 2 and 0, even though one file remains. Keeping
    // the first counts 1 and 1.
    const bool keptA = std::string(c.kept) == "from a";
    EXPECT_EQ(panel(window, 0), countsLine(keptA ? 1 : 2, keptA ? 1 : 0, 0, dest_.string()));
  }
}

TEST_F(WindowExtraction, AnsweringNoForOneFileOfFiveLeavesItAndWritesTheOtherFour) {
  ZipBuilder builder;
  Tree expected;
  fs::create_directories(dest_);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    builder.add(name, "new " + std::to_string(i), 8);
    writeFile(dest_ / name, "old " + std::to_string(i));
    // Only the third file keeps its old bytes, so an answer applied to the wrong entry or carried
    // over to the next one would change the tree.
    expected[name] = (i == 3 ? "old " : "new ") + std::to_string(i);
  }
  Tunzip_f& window = start(builder.build());
  window.Edit2.Text = dest_.string();
  app_.answers = {Answer::yes, Answer::yes, Answer::no, Answer::yes, Answer::yes};
  window.extrairetout1Click();
  EXPECT_EQ(treeOf(dest_), expected);
  ASSERT_EQ(app_.questions.size(), 5u);
  for (int i = 1; i <= 5; ++i) {
    // One question for each file, in archive order: a plain yes or no holds for a single entry
    // only.
    EXPECT_EQ(app_.questions[i - 1], question(window, "file" + std::to_string(i) + ".txt"));
  }
}

TEST_F(WindowExtraction, AnswersForAllHoldForTheRestOfTheCommandAndCancelStopsIt) {
  // 40 entries in a folder; the first 38 are there already, the last two
  // are new and never asked about.
  constexpr int entries = 40, existing = 38;
  ZipBuilder builder;
  fs::create_directories(dest_ / "docs");
  std::vector<std::string> names;
  for (int i = 0; i < entries; ++i) {
    names.push_back("docs/file" + std::to_string(100 + i) + ".txt");
    builder.add(names.back(), "new " + std::to_string(i), 8);
    if (i < existing) writeFile(dest_ / names.back(), "old " + std::to_string(i));
  }
  const Zip zip = builder.build();
  struct Case {
    const char* label;
    std::vector<Answer> answers;
    // The entries there already before this one are written, the others
    // kept.
    int writtenUpTo;
    // Needed for the case where a No comes before the Yes to all: that entry stays as it was,
    // although it lies below `writtenUpTo`.
    int keptAt;  // one entry kept by a No among the written ones, or -1
    bool cancelled;
  };
  const Case cases[] = {
      {"yes to all at once", {Answer::yesToAll}, entries, -1, false},
      {"no, then yes to all", {Answer::no, Answer::yesToAll}, entries, 0, false},
      {"no to all at once", {Answer::noToAll}, 0, -1, false},
      {"yes twice, then no to all", {Answer::yes, Answer::yes, Answer::noToAll}, 2, -1, false},
      {"yes twice, then cancel", {Answer::yes, Answer::yes, Answer::cancel}, 2, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts back the starting state, since the case before has overwritten some old files and
    // created the new ones.
    for (int i = 0; i < existing; ++i) writeFile(dest_ / names[i], "old " + std::to_string(i));
    for (int i = existing; i < entries; ++i) fs::remove(dest_ / names[i]);
    Tunzip_f& window = start(zip);
    window.Edit2.Text = dest_.string();
    app_.questions.clear();
    app_.answers.assign(c.answers.begin(), c.answers.end());
    window.extrairetout1Click();

    // One question for each answer given, each naming the entry as stored.
    ASSERT_EQ(app_.questions.size(), c.answers.size());
    for (std::size_t i = 0; i < c.answers.size(); ++i) EXPECT_EQ(app_.questions[i], question(window, names[i]));
    Tree expected = {{"docs/", ""}};
    int extracted = 0, skipped = 0;
    for (int i = 0; i < entries; ++i) {
      // After a cancel only the entries that got a question were reached. With yes, yes, cancel
      // the third entry counts as skipped and the 35 existing ones behind it count as nothing,
      // which gives "Cancelled: 2 extracted, 1 skipped, 0 failed".
      const bool reached = !c.cancelled || i < static_cast<int>(c.answers.size());
      // New files do not depend on the answers, only on the command getting that far. After "no to
      // all" the 38 existing files are skipped and the two new ones are still extracted.
      const bool written = i >= existing ? !c.cancelled : i < c.writtenUpTo && i != c.keptAt;
      if (written) {
        expected[names[i]] = "new " + std::to_string(i);
        extracted += 1;
      } else if (i < existing) {
        expected[names[i]] = "old " + std::to_string(i);
        skipped += reached ? 1 : 0;
      }
    }
    EXPECT_EQ(treeOf(dest_), expected);
    EXPECT_EQ(window.commands.Counts.extracted, static_cast<std::uint32_t>(extracted));
    EXPECT_EQ(window.commands.Counts.skipped, static_cast<std::uint32_t>(skipped));
    EXPECT_EQ(panel(window, 0), countsLine(extracted, skipped, 0, dest_.string(), c.cancelled));
    // A cancelled command has its own exit status. Skipped files alone do not keep the run from
    // being a success.
    EXPECT_EQ(exitStatusOf(window.commands, 0), c.cancelled ? exitCancelled : exitSuccess);
    // Skipped entries were the user's choice, so no box lists them.
    EXPECT_TRUE(app_.informations.empty());
  }
}

TEST_F(WindowExtraction, FailedEntriesAreListedWithTheirReasonsInOneBoundedBox) {
  struct Case {
    const char* label;
    // The number of damaged entries. They stand between two good ones, so the good one at the end
    // shows that the command went on after the failures.
    int failing;
    bool silent;
  };
  const Case cases[] = {
      {"two failures, listed whole", 2, false},
      {"as many as the list holds", static_cast<int>(EngineCommands::failureListLength), false},
      {"more than the list holds", 3000, false},
      {"silent mode", 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    ZipBuilder builder;
    builder.add("good.txt", "good");
    // Counting from 1000 gives names of the same length that are easy to rebuild below, in the
    // order they fail.
    for (int i = 0; i < c.failing; ++i) builder.add(crcDamagedEntry("bad" + std::to_string(1000 + i) + ".txt", "bytes"));
    builder.add("last.txt", "last");
    app_.informations.clear();
    if (c.silent) {
      // %PROGRAMDIR% is the folder of the program, here the scratch folder, so the silent run
      // writes to the same place as the others without anyone filling in the box.
      settings::ProgramSettings chosen;
      chosen.dest = "%PROGRAMDIR%\\out";
      chosen.silent = settings::Silent::progress;
      resources_["SETTINGS"] = settings::FormatSettings(chosen);
    } else {
      resources_.erase("SETTINGS");
    }
    // Not shown in silent mode: creating it is enough to read the settings and fill in the
    // destination, and the extraction is then started through extractSilently.
    Tunzip_f& window = start(builder.build(), !c.silent);
    if (c.silent) {
      EXPECT_EQ(extractSilently(window.commands, window.Edit2.Text), exitEntryFailed);
    } else {
      window.Edit2.Text = dest_.string();
      window.extrairetout1Click();
      EXPECT_EQ(panel(window, 0), countsLine(2, 0, c.failing, dest_.string()));
      ASSERT_EQ(app_.informations.size(), 1u);
      EXPECT_EQ(app_.informations[0], window.commands.failuresText());
    }
    // The list stops at its limit while the count goes on, and the rest is told in one last line,
    // 3000 less the limit. With exactly as many failures as the list holds there is no such line.
    const int listed = std::min<int>(c.failing, EngineCommands::failureListLength);
    std::string expected = "These entries were not extracted:\n\n";
    for (int i = 0; i < listed; ++i) expected += "bad" + std::to_string(1000 + i) + ".txt: CRC mismatch\n";
    if (c.failing > listed) expected += "and " + std::to_string(c.failing - listed) + " more";
    // The text is kept with the commands, so the silent run, which has no box to show, can still
    // be asked for it.
    EXPECT_EQ(window.commands.failuresText(), expected);
    EXPECT_EQ(window.commands.Counts.failed, static_cast<std::uint32_t>(c.failing));
    EXPECT_EQ(window.commands.Counts.extracted, 2u);
  }
}

TEST_F(WindowExtraction, UnsafeNamesAreRefusedWithPathsAndFlattenedWithout) {
  struct Case {
    const char* name;
    bool usedir;
    const char* flatName;  // where it lands below the destination; null when refused
  };
  const Case cases[] = {
      {"../x.txt", true, nullptr},       {"../x.txt", false, "x.txt"},
      {"/abs.txt", true, nullptr},       {"/abs.txt", false, "abs.txt"},
      {"c:x.txt", true, nullptr},        {"c:x.txt", false, "x.txt"},
      {"a/../../x", true, nullptr},      {"a/../../x", false, "x"},
      {"sub/../../../x", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.usedir ? " with paths" : " flat"));
    emptyFolder(root_);
    // The destination lies two levels below the scratch folder. A name that climbed out, such as
    // "a/../../x", would land in "out", and "sub/../../../x" in the scratch folder itself, where
    // the comparison of the whole tree would find it.
    fs::create_directories(dest_ / "inner");
    Tunzip_f& window = start(ZipBuilder().add(c.name, "evil").add("safe.txt", "safe").build());
    window.Edit2.Text = (dest_ / "inner").string();
    window.usedir.Checked = c.usedir;
    statuses_.clear();
    app_.informations.clear();
    window.extrairetout1Click();

    // The harmless entry comes second and is expected in each case: one refused name does not stop
    // the command.
    Tree expected = {{"out/", ""}, {"out/inner/", ""}, {"out/inner/safe.txt", "safe"}};
    if (c.flatName) {
      expected[std::string("out/inner/") + c.flatName] = "evil";
      EXPECT_EQ(panel(window, 0), countsLine(2, 0, 0, window.Edit2.Text));
      // Success is silent: only failures are reported as statuses, and the counts come at the end.
      EXPECT_TRUE(statuses_.empty());
      EXPECT_TRUE(app_.informations.empty());
    } else {
      EXPECT_EQ(panel(window, 0), countsLine(1, 0, 1, window.Edit2.Text));
      // The refused name with the reason the console gives.
      ASSERT_EQ(app_.informations.size(), 1u);
      // A search that may match only at position 0, so this compares the beginning. The words in
      // the brackets are left open.
      EXPECT_EQ(app_.informations[0].rfind("These entries were not extracted:\n\n" + std::string(c.name) + ": unsafe name (", 0), 0u)
          << app_.informations[0];
      EXPECT_EQ(
          statuses_,
          (std::vector<std::pair<std::string, std::string>>{{"Failure unzipping file", c.name}}));
      EXPECT_TRUE(window.commands.entryFailed);
    }
    EXPECT_EQ(treeOf(root_), expected);
  }
}

TEST_F(WindowExtraction, FailedEntriesLeaveWhatWasThereAndTheOthersFollow) {
  struct Case {
    const char* label;
    Entry entry;
    const char* targetName;               // below the destination
    std::optional<std::string> existing;  // a file already at the target
    bool readOnly;
    int policy;
    std::vector<Answer> answers;
  };
  // Built as a normal compressed entry first and then given other stored bytes, so its records
  // still announce deflated data, but what follows is no deflate stream.
  Entry notInflatable = fileEntry("bad.txt", "the real text", 8);
  notInflatable.storedBytes = std::string("\xff\xff\xff\xff\xff\xff", 6);
  const Case cases[] = {
      {"crc mismatch",
       crcDamagedEntry("bad.txt", "some bytes here"),
       "bad.txt",
       std::nullopt,
       false,
       askPolicy,
       {}},
      {"crc mismatch over a file",
       crcDamagedEntry("bad.txt", "some bytes here"),
       "bad.txt",
       "keep",
       false,
       overwritePolicy,
       {}},
      {"data that cannot be inflated",
       notInflatable,
       "bad.txt",
       std::nullopt,
       false,
       askPolicy,
       {}},
      {"read-only file, overwrite",
       fileEntry("bad.txt", "new"),
       "bad.txt",
       "keep",
       true,
       overwritePolicy,
       {}},
      {"read-only file, ask, yes",
       fileEntry("bad.txt", "new"),
       "bad.txt",
       "keep",
       true,
       askPolicy,
       {Answer::yes}},
      // The folder step cannot make a folder where a file is.
      {"a file in place of its folder",
       fileEntry("bad/inner.txt", "new"),
       "bad",
       "keep",
       false,
       askPolicy,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    fs::create_directories(dest_);
    // The good entry follows the failing one in the archive, so its presence proves that the
    // command continued.
    Tree expected = {{"good.txt", "good"}};
    if (c.existing) {
      writeFile(dest_ / c.targetName, *c.existing);
      if (c.readOnly) setWritable(dest_ / c.targetName, false);
      // A failed entry leaves the old file with its old bytes, even when overwriting was allowed.
      // The new data must therefore not touch the target before it is known to be complete and
      // correct.
      expected[c.targetName] = *c.existing;
    }
    Tunzip_f& window = start(ZipBuilder().add(c.entry).add("good.txt", "good", 8).build());
    window.Edit2.Text = dest_.string();
    window.overwrite.ItemIndex = c.policy;
    app_.answers.assign(c.answers.begin(), c.answers.end());
    app_.questions.clear();
    statuses_.clear();
    window.extrairetout1Click();
    EXPECT_EQ(statuses_.back().first, "Failure unzipping file");
    EXPECT_EQ(panel(window, 0), countsLine(1, 0, 1, dest_.string()));
    EXPECT_TRUE(window.commands.entryFailed);
    // Also catches leftovers: neither a half-written file nor a temporary one may remain in the
    // destination.
    EXPECT_EQ(treeOf(dest_), expected);
    EXPECT_EQ(app_.questions.size(), c.answers.size());
    if (c.readOnly) {
      // The write protection is neither lifted for the attempt nor lost by it. An answer of yes
      // does not override it either.
      EXPECT_FALSE(isWritable(dest_ / c.targetName));
    }
  }
}

TEST_F(WindowExtraction, DamagedEntryIsReportedAndSkippedByExtractAll) {
  Zip zip = ZipBuilder().add("one.txt", "1").add("two.txt", "2").add("three.txt", "3", 8).build();
  Tunzip_f& window = start(zip);
  // Damages the fixture's copy, the one the window reads, after the listing has gone well. All
  // three rows are there, and the damage is met only when the entry is opened for extraction.
  breakLocalHeader(zip_, 1);
  window.Edit2.Text = dest_.string();
  window.extrairetout1Click();
  EXPECT_EQ(statuses_.back().first, "Zip file corrupted");
  EXPECT_EQ(panel(window, 0), countsLine(2, 0, 1, dest_.string()));
  EXPECT_EQ(treeOf(dest_), (Tree{{"one.txt", "1"}, {"three.txt", "3"}}));
}

TEST_F(WindowExtraction, EachFailureIsSaidInItsTurnAndCountedAtTheEnd) {
  struct Case {
    const char* label;
    bool crcFirst;
    const char* last;
  };
  const Case cases[] = {
      {"damaged header last", true, "Zip file corrupted"},
      {"crc mismatch last", false, "Failure unzipping file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    ZipBuilder builder;
    // The two orders put a different failure last, so a status that remembered only the first
    // kind, or ranked one above the other, would fail one of the cases.
    if (c.crcFirst) builder.add(crcDamagedEntry("crc.txt", "abcdef")).add("header.txt", "h");
    if (!c.crcFirst) builder.add("header.txt", "h").add(crcDamagedEntry("crc.txt", "abcdef"));
    Zip zip = builder.add("fine.txt", "fine").build();
    // The position of "header.txt" in the archive: second when the damaged data comes first,
    // otherwise first.
    breakLocalHeader(zip, c.crcFirst ? 1 : 0);
    // Started with an archive it cannot use, so the listing does not go through the damaged one.
    // Extract all works from the archive it finds when it runs and not from the rows, so the one
    // put in next is extracted although the list is empty.
    Tunzip_f& window = start(ZipBuilder().build());
    zip_ = zip;
    window.Edit2.Text = dest_.string();
    statuses_.clear();
    window.extrairetout1Click();
    ASSERT_EQ(statuses_.size(), 2u);
    EXPECT_EQ(statuses_.back().first, c.last);
    EXPECT_EQ(panel(window, 0), countsLine(1, 0, 2, dest_.string()));
  }
}

TEST_F(WindowExtraction, ExtractedFilesAreNeverReadOnly) {
  Entry dosReadOnly = fileEntry("dos.txt", "d");
  dosReadOnly.versionMadeBy = 0x0014;     // MS-DOS
  dosReadOnly.externalAttributes = 0x21;  // archive, read-only
  Entry unixReadOnly = fileEntry("unix.txt", "u");
  // The Unix mode is in the upper sixteen bits: 0x8124 is octal 100444, a regular file that only
  // may be read.
  unixReadOnly.externalAttributes = 0x81240000;  // r--r--r--
  Tunzip_f& window =
      start(ZipBuilder().add(dosReadOnly).add(unixReadOnly).add("plain.txt", "p").build());
  window.Edit2.Text = dest_.string();
  window.extrairetout1Click();
  EXPECT_EQ(treeOf(dest_), (Tree{{"dos.txt", "d"}, {"plain.txt", "p"}, {"unix.txt", "u"}}));
  for (const char* name : {"dos.txt", "unix.txt", "plain.txt"}) {
    EXPECT_TRUE(isWritable(dest_ / name)) << name;
  }
}

TEST_F(WindowExtraction, ExtractSelectedTakesTheSelectedRowsByName) {
  Tunzip_f& window = start(ZipBuilder()
                               .add("a.txt", "alpha")
                               .add(folderEntry("d/"))
                               .add("d/b.txt", "bravo", 8)
                               .add("c.txt", "charlie")
                               .build());
  window.Edit2.Text = dest_.string();
  select(window, {1, 2});
  // Kept because the extraction replaces panel 0. The summary is "2 files" for a folder row and a
  // file of five bytes, since a selected folder counts as a row of size 0.
  const std::string summaryBefore = panel(window, 0);
  window.extraire1Click();
  EXPECT_EQ(treeOf(dest_), (Tree{{"d/", ""}, {"d/b.txt", "bravo"}}));
  // The folder entry and its file; the selection's summary gives way to the
  // counts.
  EXPECT_EQ(panel(window, 0), countsLine(2, 0, 0, dest_.string()));
  EXPECT_EQ(summaryBefore, summary(window, 2, "5 B"));
}

TEST_F(WindowExtraction, ExtractSelectedFindsRowsByTheirExactName) {
  Tunzip_f& window =
      start(ZipBuilder().add("Read.me", "mixed case").add("READ.ME", "upper case").build());
  window.Edit2.Text = dest_.string();
  // The names differ only in case. A lookup that ignored case would stop at the first entry and
  // write "mixed case".
  select(window, {1});
  window.extraire1Click();
  // Exactly one file. On a file system that ignores case, the name alone would not show which
  // entry was written, so the content is compared as well.
  ASSERT_EQ(treeOf(dest_).size(), 1u);
  EXPECT_EQ(readFile(dest_ / "READ.ME"), "upper case");
}

TEST_F(WindowExtraction, ExtractSelectedReportsANameTheArchiveNoLongerHas) {
  Tunzip_f& window =
      start(ZipBuilder().add("a.txt", "alpha").add("gone.txt", "g").add("c.txt", "c").build());
  window.Edit2.Text = dest_.string();
  select(window, {0, 1, 2});
  // The archive changes after the rows were selected. A row gives the command only a name, so
  // "c.txt" comes out with the new content, and the name that is gone fails alone.
  zip_ = ZipBuilder().add("a.txt", "alpha").add("c.txt", "charlie").build();
  window.extraire1Click();
  EXPECT_EQ(panel(window, 0), countsLine(2, 0, 1, dest_.string()));
  EXPECT_EQ(app_.informations,
            (std::vector<std::string>{"These entries were not extracted:\n\ngone.txt: Zip file corrupted\n"}));
  EXPECT_EQ(statuses_.back(),
            std::make_pair(std::string("Zip file corrupted"), std::string("gone.txt")));
  EXPECT_EQ(treeOf(dest_), (Tree{{"a.txt", "alpha"}, {"c.txt", "charlie"}}));
}

TEST_F(WindowExtraction, TwoSelectedRowsOfOneNameBothResolveToTheFirstEntry) {
  for (const Answer answer : {Answer::yes, Answer::no}) {
    SCOPED_TRACE(answer == Answer::yes ? "yes" : "no");
    removeTree(dest_);
    Tunzip_f& window = start(ZipBuilder()
                                 .add("dup.txt", "first copy")
                                 .add("other.txt", "o")
                                 .add("dup.txt", "second copy", 8)
                                 .build());
    window.Edit2.Text = dest_.string();
    // Rows 0 and 2 have the same name, and a lookup by name ends at the first match. The first
    // entry is therefore extracted twice, the second time onto its own file, which is why there is
    // one question and why either answer leaves "first copy".
    select(window, {0, 2});
    app_.questions.clear();
    app_.answers = {answer};
    window.extraire1Click();
    EXPECT_EQ(app_.questions, std::vector<std::string>{question(window, "dup.txt")});
    EXPECT_EQ(treeOf(dest_), (Tree{{"dup.txt", "first copy"}}));
  }
}

TEST_F(WindowExtraction, ToolButtonsAndMenuItemsRunTheirCommands) {
  struct Case {
    const char* label;
    std::function<void(Tunzip_f&)> click;
    Tree expected;
  };
  const Tree selectedOnly = {{"b.txt", "bravo"}};
  const Tree all = {{"a.txt", "alpha"}, {"b.txt", "bravo"}};
  const Case cases[] = {
      {"ToolButton2", [](Tunzip_f& w) { w.ToolButton2.Click(); }, selectedOnly},
      {"extraire1", [](Tunzip_f& w) { w.extraire1.Click(); }, selectedOnly},
      {"ToolButton4", [](Tunzip_f& w) { w.ToolButton4.Click(); }, all},
      {"extrairetout1", [](Tunzip_f& w) { w.extrairetout1.Click(); }, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    Tunzip_f& window = start(ZipBuilder().add("a.txt", "alpha").add("b.txt", "bravo").build());
    window.Edit2.Text = dest_.string();
    select(window, {1});
    // The menu items get their enabled state when the menu opens, so it is opened before the
    // click, as a user would have to do.
    window.PopupMenu1Popup();
    c.click(window);
    EXPECT_EQ(treeOf(dest_), c.expected);
  }
}

// --- Progress ----------------------------------------------------------------------

TEST_F(WindowProgress, BarShowsTheShareDoneOnceEachEntryIsFinished) {
  struct Case {
    const char* label;
    int entries;
    std::vector<std::size_t> selected;  // none: extract all
    std::vector<int> atQuestions;       // while each entry is extracted
    std::vector<int> atMessages;        // before each entry
  };
  // With n entries the bar stands at (k - 1) * 100 / n while messages are handled before entry k,
  // and at k * 100 / n while that entry is being extracted. The division drops the fraction, so
  // three entries give 33, 66 and 100. For a selection n is the number of selected rows, not of
  // entries in the archive.
  const Case cases[] = {
      {"one selected row", 1, {0}, {100}, {0}},
      {"three rows of five selected", 5, {1, 2, 4}, {33, 66, 100}, {0, 33, 66}},
      {"all of four", 4, {}, {25, 50, 75, 100}, {0, 25, 50, 75}},
      {"all of three", 3, {}, {33, 66, 100}, {0, 33, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    fs::create_directories(dest_);
    ZipBuilder builder;
    for (int i = 0; i < c.entries; ++i) {
      const std::string name = "f" + std::to_string(i);
      builder.add(name, "new");
      // Every target exists, so every entry asks and is declined: the
      // questions come while each entry is being extracted.
      writeFile(dest_ / name, "old");
    }
    Tunzip_f& window = start(builder.build());
    window.Edit2.Text = dest_.string();
    for (std::size_t row : c.selected) window.ListView1.SetSelected(row, true);
    std::vector<int> atQuestions, atMessages;
    // The hooks are set after the start, so that the messages handled during the listing are not
    // recorded.
    app_.onQuestion = [&] { atQuestions.push_back(window.ProgressBar1.Position); };
    app_.onEveryMessageCall = [&] { atMessages.push_back(window.ProgressBar1.Position); };
    app_.answers.assign(c.atQuestions.size(), Answer::no);
    if (c.selected.empty()) {
      window.extrairetout1Click();
    } else {
      window.extraire1Click();
    }
    // Both hooks refer to vectors that end with this round, and the next start() handles messages
    // again.
    app_.onQuestion = nullptr;
    app_.onEveryMessageCall = nullptr;
    EXPECT_EQ(atQuestions, c.atQuestions);
    EXPECT_EQ(atMessages, c.atMessages);
    // The bar goes back to empty after the last entry instead of staying at 100.
    EXPECT_EQ(window.ProgressBar1.Position, 0);
  }
}

// --- Messages handled during a command ---------------------------------------------

TEST_F(WindowDuringACommand, LaterEntriesFollowSettingsChangedMeanwhile) {
  struct Case {
    const char* label;
    std::function<void(Tunzip_f&)> before;
    std::function<void(Tunzip_f&)> change;  // runs while the second entry's messages are handled
    Tree expected;                          // below the scratch folder
  };
  const std::string dest = dest_.string();
  const std::string other = (root_ / "other").string();
  // The first entry still follows the old choice and the second and third the new one, so the
  // destination, the box and the policy are read again for each entry and not kept from the start
  // of the command.
  const Case cases[] = {
      {"destination",
       [](Tunzip_f&) {},
       [other](Tunzip_f& w) { w.Edit2.Text = other; },
       {{"out/", ""},
        {"out/a/", ""},
        {"out/a/1.txt", "one"},
        {"other/", ""},
        {"other/a/", ""},
        {"other/a/2.txt", "two"},
        {"other/a/3.txt", "three"}}},
      {"with path unticked",
       [](Tunzip_f&) {},
       [](Tunzip_f& w) { w.usedir.Checked = false; },
       {{"out/", ""},
        {"out/a/", ""},
        {"out/a/1.txt", "one"},
        {"out/2.txt", "two"},
        {"out/3.txt", "three"}}},
      {"skip, then overwrite",
       [this](Tunzip_f& w) {
         w.overwrite.ItemIndex = skipPolicy;
         // Old files are needed so that skipping and overwriting can be told apart; the other two
         // cases start with an empty folder.
         fs::create_directories(dest_ / "a");
         for (const char* name : {"1.txt", "2.txt", "3.txt"}) writeFile(dest_ / "a" / name, "old");
       },
       [](Tunzip_f& w) { w.overwrite.ItemIndex = overwritePolicy; },
       {{"out/", ""},
        {"out/a/", ""},
        {"out/a/1.txt", "old"},
        {"out/a/2.txt", "two"},
        {"out/a/3.txt", "three"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    emptyFolder(root_);
    Tunzip_f& window = start(ZipBuilder()
                                 .add("a/1.txt", "one")
                                 .add("a/2.txt", "two", 8)
                                 .add("a/3.txt", "three")
                                 .build());
    window.Edit2.Text = dest;
    c.before(window);
    // Call 2 comes before the second entry is extracted, when the first is already on disk.
    app_.runAtMessageCall(2, [&window, &c] { c.change(window); });
    window.extrairetout1Click();
    EXPECT_TRUE(app_.pendingActionsDropped());
    EXPECT_EQ(treeOf(root_), c.expected);
    EXPECT_TRUE(app_.questions.empty());
  }
}

// A second command is started from inside the first, on the same archive. Each must keep its own
// reading position and its own list of entries, or the outer one would go on in the wrong place or
// with the wrong data.
TEST_F(WindowDuringACommand, NestedCommandRunsToItsEndWithItsOwnHandle) {
  const std::string text = std::string(5000, 'x') + "end";
  Tunzip_f& window = start(ZipBuilder()
                               .add("one.txt", text + "1", 8)
                               .add("two.txt", text + "2", 8)
                               .add("three.txt", text + "3", 8)
                               .build());
  window.Edit2.Text = dest_.string();
  select(window, {0, 2});
  const std::string other = (root_ / "other").string();
  std::vector<int> outerPositions;
  app_.runAtMessageCall(2, [&] {
    // The inner command gets a destination of its own, so its files cannot be mistaken for those
    // of the outer one. The box is set back afterwards because the outer command reads it again
    // for its remaining entries.
    window.Edit2.Text = other;
    window.extraire1Click();
    // The inner command empties the bar when it ends, although the outer one is not done. The
    // outer one fills it again with its next entry.
    outerPositions.push_back(window.ProgressBar1.Position);
    window.Edit2.Text = dest_.string();
  });
  window.extrairetout1Click();
  EXPECT_TRUE(app_.pendingActionsDropped());
  EXPECT_EQ(treeOf(dest_),
            (Tree{{"one.txt", text + "1"}, {"two.txt", text + "2"}, {"three.txt", text + "3"}}));
  EXPECT_EQ(treeOf(root_ / "other"), (Tree{{"one.txt", text + "1"}, {"three.txt", text + "3"}}));
  EXPECT_EQ(outerPositions, std::vector<int>{0});
  EXPECT_EQ(window.ProgressBar1.Position, 0);
  EXPECT_FALSE(window.commands.entryFailed);
}

TEST_F(WindowDuringACommand, CommandStartedWhileListingWorksOnTheRowsListedSoFar) {
  struct Case {
    const char* label;
    std::function<void(Tunzip_f&)> command;
    Tree expected;
  };
  // Extract selected can take only rows that are there, the first two. Extract all goes through
  // the archive itself and so gets the four entries although two rows are listed.
  const Case cases[] = {
      {"extract selected",
       [](Tunzip_f& w) {
         w.ListView1.SetSelected(0, true);
         w.ListView1.SetSelected(1, true);
         w.extraire1Click();
       },
       {{"a.txt", "a"}, {"b.txt", "b"}}},
      {"extract all",
       [](Tunzip_f& w) { w.extrairetout1Click(); },
       {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(dest_);
    Tunzip_f& window = start(ZipBuilder()
                                 .add("a.txt", "a")
                                 .add("b.txt", "b")
                                 .add("c.txt", "c")
                                 .add("d.txt", "d")
                                 .build(),
                             false);
    window.Edit2.Text = dest_.string();
    std::size_t rowsWhenRun = 0;
    // Call 3 comes before the third row is added.
    app_.runAtMessageCall(3, [&] {
      rowsWhenRun = window.ListView1.Count();
      c.command(window);
    });
    // The planned command runs inside this call, in the middle of the listing, which afterwards
    // goes on to its end: the rows and the total below are complete.
    window.FormShow();
    EXPECT_TRUE(app_.pendingActionsDropped());
    EXPECT_EQ(rowsWhenRun, 2u);
    EXPECT_EQ(captions(window), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(treeOf(dest_), c.expected);
    EXPECT_EQ(panel(window, 1), "Total : 4 files, 4 B");
  }
}

// --- The other commands ------------------------------------------------------------

TEST_F(WindowOtherCommands, InfosShowsTheFixedInformationText) {
  // Translates a caption and a message, to show that the information text itself is not taken from
  // the language file.
  writeLanguageFile("[Menu]\nInfos=Infos\n[String]\n0=Rien\n");
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build(), false);
  window.Infos1.Click();
  EXPECT_EQ(app_.informations,
            std::vector<std::string>{"selvik 1.0 : UnZip Engine \n\r\n\rSelf extracting archive"});
  EXPECT_TRUE(app_.questions.empty());
}

TEST_F(WindowOtherCommands, ExitClosesTheMainWindow) {
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build());
  EXPECT_EQ(app_.closeRequests, 0);
  window.Exit1.Click();
  EXPECT_EQ(app_.closeRequests, 1);
}

TEST_F(WindowOtherCommands, FolderChooserFillsTheDestinationUnlessCancelled) {
  writeLanguageFile("[String]\n10=Choisir le dossier\n");
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build());
  window.Edit2.Text = "before";
  // No folder set means that the chooser is cancelled. The box then keeps what was typed, and the
  // title is still asked for, so two titles are recorded at the end.
  app_.chosenFolder.reset();
  window.SpeedButton1.Click();
  EXPECT_EQ(window.Edit2.Text, "before");
  app_.chosenFolder = dest_.string();
  window.SpeedButton1.Click();
  EXPECT_EQ(window.Edit2.Text, dest_.string());
  EXPECT_EQ(app_.folderTitles,
            (std::vector<std::string>{"Choisir le dossier", "Choisir le dossier"}));
}

TEST_F(WindowOtherCommands, TemporaryFolderButtonPutsTheTemporaryFolder) {
  Tunzip_f& window = start(ZipBuilder().add("a", "1").build());
  window.Edit2.Text = "before";
  window.SpeedButton2.Click();
  const std::string& text = window.Edit2.Text;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.back() == '\\' || text.back() == '/') << text;
  // An empty part is appended to both sides and both are normalised, so that they end in a
  // separator whether or not the system's answer did.
  EXPECT_EQ((fs::path(text) / "").lexically_normal(),
            (fs::temp_directory_path() / "").lexically_normal());
#ifndef _WIN32
  const char* saved = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv may no longer hold after setenv. The variable belongs
  // to the whole process and is put back before the result is checked.
  const std::string previous = saved ? saved : "";
  setenv("TMPDIR", root_.c_str(), 1);
  window.SpeedButton2Click();
  if (saved) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    // A variable that was not set is removed again. Setting it to an empty text would be a
    // different state for the tests that follow.
    unsetenv("TMPDIR");
  }
  // The variable has no slash at its end and the box has one, so the engine adds it. The folder is
  // looked up at each click, not once at the start.
  EXPECT_EQ(window.Edit2.Text, root_.string() + "/");
#endif
}

// --- What the sender chose (the SETTINGS resource) ---------------------------

namespace {

std::string settingsText(const settings::ProgramSettings& chosen) { return settings::FormatSettings(chosen); }

// An archive with a program in a folder, as a sender would run it.
Zip archiveWithAProgram() {
  return ZipBuilder().add("readme.txt", "read me").add("bin/tool.exe", "MZ tool", 8).build();
}

}  // namespace

TEST_F(WindowSettings, TitleAndDestinationReplaceTheDefaults) {
  settings::ProgramSettings chosen;
  chosen.title = "Holiday photos \xE6\x97\xA5\xE6\x9C\xAC";
  chosen.dest = "%PROGRAMDIR%\\%NAME% files";
  // The resources have to be filled before start(), which reads them while the window is created.
  resources_["SETTINGS"] = settingsText(chosen);
  Tunzip_f& window = start(archiveWithAProgram(), true, (root_ / "Photos2004.EXE").string());
  EXPECT_EQ(window.Caption, chosen.title);
  EXPECT_EQ(app_.Title, chosen.title);
  // %NAME% keeps the program's case; only the caption made from the file
  // name is lower case.
  EXPECT_EQ(window.Edit2.Text, root_.string() + "\\Photos2004 files");
  EXPECT_EQ(panel(window, 0), "");
  // Settings that were read without trouble are not mentioned: no status and an empty panel.
  EXPECT_TRUE(statuses_.empty());
  // Extraction goes there, the folder made as for any destination.
  window.extrairetout1Click();
  EXPECT_EQ(treeOf(root_ / "Photos2004 files"),
            (Tree{{"readme.txt", "read me"}, {"bin/", ""}, {"bin/tool.exe", "MZ tool"}}));
  // The window's own "Extract all" runs nothing when no command is set.
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(window.commands.ran);
}

TEST_F(WindowSettings, UnreadableSettingsAreIgnoredWithAStatusAndExtractionWorks) {
  // The third text holds a zero byte, so its length of 28 is given; built from the literal alone
  // it would end at that byte and test something else.
  const std::pair<std::string, const char*> cases[] = {
      {"selvik-settings 2\ntitle=Future\n", "Settings ignored: settings of an unknown version (2)"},
      {"selvik-settings 1\ntitle=caf\xE9\n", "Settings ignored: the settings are not UTF-8 text"},
      {std::string("selvik-settings 1\ntitle=a\0b\n", 28), "Settings ignored: the settings are not UTF-8 text"},
      {"\x89PNG\r\n", "Settings ignored: the settings are not UTF-8 text"},
      {"PK\x03\x04", "Settings ignored: not a settings text"},
      {"", "Settings ignored: not a settings text"},
      {"selvik-settings 1\ntitle=T\nsilent=loud\n", "Settings ignored: a value silent cannot take: loud"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    resources_["SETTINGS"] = c.first;
    statuses_.clear();
    Tunzip_f& window = start(archiveWithAProgram(), true, (root_ / "Setup.exe").string());
    EXPECT_EQ(window.Caption, "setup");
    EXPECT_EQ(window.Edit2.Text, "");
    // One bad value drops the settings as a whole: in the last case the title stood before the bad
    // line and is still not used. An unknown key, tested below, costs only itself.
    EXPECT_TRUE(window.commands.Settings.empty());
    EXPECT_EQ(panel(window, 0), c.second);
    ASSERT_EQ(statuses_.size(), 1u);
    EXPECT_EQ(statuses_[0].first, c.second);
    window.Edit2.Text = dest_.string();
    // The cases share one destination, so from the second on the files are there already and the
    // default policy would ask.
    window.overwrite.ItemIndex = overwritePolicy;
    window.extrairetout1Click();
    EXPECT_FALSE(window.commands.entryFailed);
    EXPECT_EQ(readFile(dest_ / "bin" / "tool.exe"), "MZ tool");
  }
  // A key of a later version is ignored alone, and said so.
  resources_["SETTINGS"] = "selvik-settings 1\ntitle=Kept\ncolour=red\n";
  Tunzip_f& window = start(archiveWithAProgram(), true);
  EXPECT_EQ(window.Caption, "Kept");
  EXPECT_EQ(panel(window, 0), "Settings: unknown setting ignored: colour");
}

#ifndef _WIN32
TEST_F(WindowSettings, ADestinationFolderTheSystemCannotNameLeavesTheBoxEmpty) {
  // POSIX names no Downloads folder (platform::userFolder).
  resources_["SETTINGS"] = "selvik-settings 1\ndest=%DOWNLOADS%\\\\%NAME%\n";
  Tunzip_f& window = start(archiveWithAProgram());
  // A destination that can be worked out only in part is not used at all: the rest of the path
  // without its folder would point somewhere else.
  EXPECT_EQ(window.Edit2.Text, "");
  EXPECT_EQ(panel(window, 0), "No folder for %DOWNLOADS% on this system");
}
#endif

TEST_F(WindowSettings, CarriedLanguageTableIsNeverReplacedByAFileBesideTheProgram) {
  resources_["LANGUAGE"] = "[Caption]\nCap1=Carried\nCap2=Carried too\n";
  Tunzip_f& carried = start(archiveWithAProgram(), false);
  EXPECT_EQ(carried.GroupBox2.Caption, "Carried");
  EXPECT_EQ(carried.GroupBox1.Caption, "Carried too");
  EXPECT_EQ(carried.Label2.Caption, "Overwrite : ");  // not in the table: the default
  // A selvik.lng planted beside it, in its Downloads folder, changes none of
  // its texts, not even those its table leaves to the defaults.
  writeLanguageFile("[Caption]\nCap1=Planted\nCap4=Planted\n[String]\n6=All went well\n");
  Tunzip_f& planted = start(archiveWithAProgram(), false);
  EXPECT_EQ(planted.GroupBox2.Caption, "Carried");
  EXPECT_EQ(planted.Label2.Caption, "Overwrite : ");
  EXPECT_EQ(planted.Strings[textCorrupted], "Zip file corrupted");
  // A program that carries no table reads the file.
  resources_.erase("LANGUAGE");
  Tunzip_f& plain = start(archiveWithAProgram(), false);
  EXPECT_EQ(plain.GroupBox2.Caption, "Planted");
  EXPECT_EQ(plain.Strings[textCorrupted], "All went well");
}

TEST_F(WindowSettings, RunCommandStartsAfterACompleteExtractAllOnly) {
  settings::ProgramSettings chosen;
  chosen.run = "bin/tool.exe --from \"a b\"";
  chosen.runWait = true;
  resources_["SETTINGS"] = settingsText(chosen);
  // An unusual value, so that the exit status at the end can have come only from the program.
  programExitStatus_ = 42;
  const std::string program = dest_.string() + "\\bin\\tool.exe";
  Tunzip_f& window = start(archiveWithAProgram());
  window.Edit2.Text = dest_.string();
  // The same files are extracted several times here, and no answers are prepared.
  window.overwrite.ItemIndex = overwritePolicy;

  // Not asked: the command line's -x without --run-after.
  window.extrairetout1Click();
  EXPECT_TRUE(started_.empty());

  window.RunAfterExtractAll = true;
  // Extract selected is not "Extract all".
  select(window, {0, 1});
  // Both rows are selected, so the same files are written as by extract all, and still nothing is
  // started: the command counts, not the result.
  window.extraire1Click();
  EXPECT_TRUE(started_.empty());

  window.extrairetout1Click();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, program);
  // The program is replaced by its full path in quotes and the arguments follow as they were
  // written, with their own quotes. The slash of "bin/tool.exe" has become a backslash.
  EXPECT_EQ(started_[0].commandLine, "\"" + program + "\" --from \"a b\"");
  EXPECT_EQ(started_[0].folder, dest_.string());
  EXPECT_TRUE(started_[0].wait);
  EXPECT_TRUE(window.commands.ran);
  EXPECT_EQ(window.commands.runExitStatus, 42u);
  // When the extraction went well and the program was waited for, its exit status becomes that of
  // the whole run.
  EXPECT_EQ(exitStatusOf(window.commands, 0), 42);
}

TEST_F(WindowSettings, NothingRunsAfterAFailureOrACancel) {
  resources_["SETTINGS"] = "selvik-settings 1\nrun=bin\\tool.exe\n";
  // An entry that fails.
  Tunzip_f& failing = start(ZipBuilder().add("bin/tool.exe", "MZ").add(crcDamagedEntry("bad.txt", "bytes")).build());
  // The program itself is extracted without trouble here. It is the failure of another entry that
  // keeps it from starting, since it might depend on the missing file.
  failing.Edit2.Text = dest_.string();
  failing.RunAfterExtractAll = true;
  failing.extrairetout1Click();
  EXPECT_TRUE(failing.commands.entryFailed);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(exitStatusOf(failing.commands, 0), exitEntryFailed);

  // Cancelled while the second of three entries is at hand: the rest is
  // left, nothing runs, and the run ends as cancelled.
  removeTree(dest_);
  Tunzip_f& cancelled =
      start(ZipBuilder().add("a.txt", "a").add("b.txt", "b").add("bin/tool.exe", "MZ").build());
  cancelled.Edit2.Text = dest_.string();
  cancelled.RunAfterExtractAll = true;
  // Sets the flag from inside the message handling, as a click on a cancel button would. The
  // command looks at it before it goes on with the entry at hand, so "b.txt" is not written
  // either.
  app_.runAtMessageCall(2, [&cancelled] { cancelled.commands.Cancelled = true; });
  cancelled.extrairetout1Click();
  EXPECT_TRUE(app_.pendingActionsDropped());
  EXPECT_EQ(treeOf(dest_), (Tree{{"a.txt", "a"}}));
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(exitStatusOf(cancelled.commands, 0), exitCancelled);
}

TEST_F(WindowSettings, RunCommandNeverLeavesTheDestination) {
  // Settings read from a file that was changed after the builder checked
  // them: the program is still looked for inside the destination only.
  const std::pair<const char*, const char*> cases[] = {
      {"..\\tool.exe", "Not run (outside the destination): ..\\tool.exe"},
      {"bin\\..\\..\\tool.exe", "Not run (outside the destination): bin\\..\\..\\tool.exe"},
      {"C:\\Windows\\system32\\cmd.exe /c", "Not run (outside the destination): C:\\Windows\\system32\\cmd.exe /c"},
      {"/bin/sh -c true", "Not run (outside the destination): /bin/sh -c true"},
      {"sh -c true", nullptr},  // not in the destination: never searched for on the path
      {"bin", nullptr},         // a folder is no program
  };
  // A real file where "..\\tool.exe" would lead, so the refusal must come from the check of the
  // path and not from the program being absent.
  writeFile(root_ / "tool.exe", "MZ outside");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    settings::ProgramSettings chosen;
    chosen.run = c.first;
    resources_["SETTINGS"] = settingsText(chosen);
    Tunzip_f& window = start(archiveWithAProgram());
    window.Edit2.Text = dest_.string();
    window.overwrite.ItemIndex = overwritePolicy;
    window.RunAfterExtractAll = true;
    window.extrairetout1Click();
    EXPECT_TRUE(started_.empty());
    // The extraction itself went well, so this flag alone turns the exit status into a failure.
    EXPECT_TRUE(window.commands.runFailed);
    EXPECT_EQ(exitStatusOf(window.commands, 0), exitEntryFailed);
    // For the two cases without a text the message names the destination and the first word of the
    // command, "sh" out of "sh -c true". "bin" has no space, so find gives npos and substr takes
    // all of it.
    const std::string expected =
        c.second != nullptr ? c.second
                            : "Cannot start " + dest_.string() + "\\" + std::string(c.first).substr(0, std::string(c.first).find(' '));
    EXPECT_EQ(panel(window, 0), expected);
  }
}

TEST_F(WindowSettings, SilentModeExtractsEverythingOverwritingThenRuns) {
  settings::ProgramSettings chosen;
  chosen.dest = "%PROGRAMDIR%\\unpacked";
  chosen.run = "bin\\tool.exe";
  chosen.silent = settings::Silent::quiet;
  resources_["SETTINGS"] = settingsText(chosen);
  fs::create_directories(root_ / "unpacked" / "bin");
  // An older file in the way, with no overwrite policy set and no answer prepared: silent mode has
  // to replace it without asking.
  writeFile(root_ / "unpacked" / "readme.txt", "old");
  Tunzip_f& window = start(archiveWithAProgram(), false);
  EXPECT_EQ(extractSilently(window.commands, window.Edit2.Text), exitSuccess);
  EXPECT_TRUE(app_.questions.empty());
  EXPECT_EQ(treeOf(root_ / "unpacked"), (Tree{{"readme.txt", "read me"}, {"bin/", ""}, {"bin/tool.exe", "MZ tool"}}));
  ASSERT_EQ(started_.size(), 1u);
  // The settings do not ask for a wait, so the program is started and left to itself, and the exit
  // status is that of the extraction.
  EXPECT_FALSE(started_[0].wait);
  EXPECT_EQ(started_[0].program, root_.string() + "\\unpacked\\bin\\tool.exe");
}

// Names stored without the UTF-8 flag that nothing else decodes are read in
// the code page of --codepage, else in the one the settings name when this
// system can read it, else in the system's own. A code page the system
// cannot read, as a switch, is bad usage and extracts nothing.
TEST_F(WindowSettings, CodePageOfTheSwitchThenOfTheSettings) {
  Entry legacy = fileEntry("\x8E\xE2\xE7\xA5\xE2.txt", "report");
  legacy.versionMadeBy = 0x0014;
  zip_ = ZipBuilder().add(legacy).build();
  // The same stored name as it reads in each of the three code pages, written in UTF-8. They
  // differ from one another, so the name of the extracted file tells which page was used.
  const std::string cp437 = "\xC3\x84\xCE\x93\xCF\x84\xC3\x91\xCE\x93.txt";
  const std::string cp866 = "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt";
  const std::string cp1251 = "\xD0\x8B\xD0\xB2\xD0\xB7\xD2\x90\xD0\xB2.txt";
  const ArchiveLocator own = [this](const void*& bytes, std::uint32_t& size) {
    bytes = zip_.data();
    size = zip_.size();
    return EmbeddedArchive::found;
  };
  // These tests do not go through start(), so carriedResource would have no fixture to look in.
  running = this;
  struct Case {
    const char* setting;
    std::vector<std::string> switches;
    int status;
    std::string name;  // empty: nothing extracted
  };
  const Case cases[] = {
#ifndef _WIN32  // elsewhere the system's own OEM code page
      {"", {}, exitSuccess, cp437},
      {"12345", {}, exitSuccess, cp437},
#endif
      {"866", {}, exitSuccess, cp866},
      {"866", {"--codepage", "1251"}, exitSuccess, cp1251},
      {"", {"--codepage=1251"}, exitSuccess, cp1251},
      {"1251", {"--codepage", "866"}, exitSuccess, cp866},
      {"866", {"--codepage", "12345"}, exitUsage, ""},
      {"866", {"--codepage=866x"}, exitUsage, ""},
      {"866", {"--codepage"}, exitUsage, ""},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + (c.switches.empty() ? "" : c.switches.back()));
    settings::ProgramSettings chosen;
    chosen.codePage = c.setting;
    resources_["SETTINGS"] = settingsText(chosen);
    // A folder for each case, since the file names differ and leftovers would make the trees of
    // later cases wrong.
    const fs::path out = root_ / ("out" + std::to_string(++run));
    std::vector<std::string> arguments = {"setup", "-x", "-y", "-o", out.string()};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, so they are taken only after the last
    // argument is in; adding more could move the strings.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    ConsoleApplication console(nullptr, stderr);
    EXPECT_EQ(runSelvikCommandLine(static_cast<int>(argv.size()), argv.data(), console, own,
                                   (root_ / "setup.exe").string(), carriedResource),
              c.status);
    // For bad usage the folder is not even made, which treeOf also gives as an empty tree.
    EXPECT_EQ(treeOf(out), c.name.empty() ? Tree{} : (Tree{{c.name, "report"}}));
  }
  // The code page chosen by the runs above is kept outside this fixture, so it is reset here for
  // the tests that follow.
  platform::chooseNameCodePage(0);
}

TEST_F(WindowSettings, CommandLineSwitchesComeBeforeTheSettings) {
  settings::ProgramSettings chosen;
  chosen.dest = "%PROGRAMDIR%\\chosen";
  chosen.run = "bin\\tool.exe";
  resources_["SETTINGS"] = settingsText(chosen);
  zip_ = archiveWithAProgram();
  const ArchiveLocator own = [this](const void*& bytes, std::uint32_t& size) {
    bytes = zip_.data();
    size = zip_.size();
    return EmbeddedArchive::found;
  };
  running = this;
  const ResourceFinder resources = carriedResource;
  auto run = [&](std::vector<std::string> arguments) {
    // The program's name comes first, as in a real argument list. The list was taken by value, so
    // it can be extended here and stays alive until the call has returned.
    arguments.insert(arguments.begin(), "setup");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    ConsoleApplication console(nullptr, stderr);
    return runSelvikCommandLine(static_cast<int>(argv.size()), argv.data(), console, own,
                                (root_ / "setup.exe").string(), resources);
  };
  // -x: to the settings' destination, and nothing started.
  EXPECT_EQ(run({"-x", "-y"}), exitSuccess);
  // No -o was given, so the files went where the settings say, and the success of the run shows
  // that the run command was left alone.
  EXPECT_EQ(readFile(root_ / "chosen" / "bin" / "tool.exe"), "MZ tool");
  // -o comes first.
  EXPECT_EQ(run({"-x", "-y", "-o", dest_.string()}), exitSuccess);
  EXPECT_EQ(readFile(dest_ / "readme.txt"), "read me");
  // --run-after starts it, here through the system's starter (which
  // starts nothing on POSIX: the failure shows it was asked).
#ifndef _WIN32
  EXPECT_EQ(run({"-x", "-y", "--run-after"}), exitEntryFailed);
#endif
  // Running afterwards makes sense only for a whole extraction, so together with a single name, or
  // with a mere listing below, the switch is refused as bad usage.
  EXPECT_EQ(run({"-x", "NAME", "--run-after"}), exitUsage);
  EXPECT_EQ(run({"-l", "--run-after"}), exitUsage);
  // Another program's archive comes without its settings: its run command
  // is not this program's, so --run-after has nothing to start (where this
  // program's own would have been asked for and failed on POSIX).
  EXPECT_EQ(run({"-x", "-y", "--archive", "/nonexistent/other.exe"}), exitArchiveFailed);
  // The same entries as a plain archive file without resources. It does contain bin/tool.exe, so a
  // run command taken over from this program's settings would have found it.
  writeFile(root_ / "other.zip", zip_.bytes);
  const fs::path other = root_ / "other";
  EXPECT_EQ(run({"-x", "-y", "-o", other.string(), "--archive", (root_ / "other.zip").string(), "--run-after"}),
            exitSuccess);
  EXPECT_EQ(readFile(other / "bin" / "tool.exe"), "MZ tool");
}
