// The engine's commands without a window: a request in, each entry's
// outcome out, against archives built in memory and a scratch folder.
#include "extractor/extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "extractor/command_line.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Answers every question No, and counts them.
class Unattended : public ui::TApplication {
 public:
  // Counts the calls of Confirm. The fixture keeps one Unattended for a whole test, so a test that
  // runs several cases sets this back to 0 before each.
  int questions = 0;
  void ProcessMessages() override {}
  ui::Answer Confirm(const std::string&) override {
    ++questions;
    return ui::Answer::no;
  }
  void Information(const std::string&) override {}
  // Returns false without touching the second string, as when a user closes the dialog without
  // choosing.
  bool ChooseFolder(const std::string&, std::string&) override { return false; }
  void CloseMainWindow() override {}
};

// Holds an outcome's four fields by value, so that a whole sequence of messages, order included,
// is checked with one comparison of vectors. That comparison needs operator== below.
struct Said {
  int message;
  std::string text;
  std::string entryName;
  failure::Reason why;
  bool operator==(const Said& other) const {
    return message == other.message && text == other.text && entryName == other.entryName && why == other.why;
  }
};

// GoogleTest prints a mismatch through this operator. The reason appears as its text, which is
// empty for Reason::none.
std::ostream& operator<<(std::ostream& out, const Said& said) {
  return out << said.message << " '" << said.text << "' '" << said.entryName << "' " << failure::text(said.why);
}

// Gives each test a scratch folder, an application that answers No and an engine over an archive
// in memory. Tests call commandsOn, fill in a request, run it, then compare the files on disk and
// the messages in said_. Members are destroyed in reverse order, so commands_ goes before the
// archive and the application it was given.
class EngineRequests : public testing::Test {
 protected:
  // The scratch folder becomes the current folder, so a relative destination such as
  // "tmp\\relative\\app" resolves inside it. TearDown runs before the members are destroyed, so
  // the process has left the folder by the time root_ goes.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  // Commands on `zip`, with the default texts, recording what they say.
  EngineCommands& commandsOn(Zip zip) {
    // The bytes move into the fixture because the callback below hands out pointers into them:
    // they must stay in place for as long as commands_ may read the archive.
    zip_ = std::move(zip);
    // Replaces the engine of an earlier call, so a reference returned by that call is dangling
    // from here on. Flags such as ran and runFailed start afresh with the new object, but said_ is
    // not cleared.
    commands_ = std::make_unique<EngineCommands>(application_, (root_ / "setup.exe").string(),
                                                 [this](const void*& bytes, std::uint32_t& size) {
                                                   bytes = zip_.data();
                                                   size = zip_.size();
                                                   return platform::EmbeddedArchive::found;
                                                 });
    commands_->readMessages(commands_->languageFile());
    // Messages are appended in the order they are reported, which is what lets tests check that
    // order. The push_back takes no lock, so outcomes have to arrive one at a time, even when
    // workers do the extracting.
    commands_->OnOutcome = [this](const EntryOutcome& outcome) {
      said_.push_back({outcome.message, outcome.text, outcome.entryName, outcome.why});
    };
    return *commands_;
  }

  // Sets the destination only and does not create it. Which entries are wanted and what happens to
  // existing files stay at the defaults, so a test after the whole archive has to set everyEntry.
  ExtractionRequest requestInto(const std::string& folder) {
    ExtractionRequest request;
    request.destination = (root_ / folder).string();
    return request;
  }

  ScratchFolder root_{"extraction"};
  fs::path previous_;
  Unattended application_;
  Zip zip_;
  std::unique_ptr<EngineCommands> commands_;
  // Grows over every commandsOn call of a test. Tests that check the messages of one case exactly
  // clear it first.
  std::vector<Said> said_;
};

TEST_F(EngineRequests, NamedEntriesOnlyEachOutcomeSaid) {
  EngineCommands& commands = commandsOn(ZipBuilder()
                                             .add("a/one.txt", "one")
                                             .add("a/two.txt", "two", 8)
                                             .add("../evil.txt", "evil")
                                             .add("three.txt", "three")
                                             .build());
  ExtractionRequest request = requestInto("out");
  // One name that can be extracted, one that is refused and one the archive does not have. The
  // entries a/one.txt and three.txt are there but not asked for.
  request.names = {"a/two.txt", "../evil.txt", "missing.txt"};
  // The result covers the whole request: it is false although a/two.txt comes out whole.
  EXPECT_FALSE(commands.extract(request));
  EXPECT_EQ(readFile(root_ / "out" / "a" / "two.txt"), "two");
  EXPECT_FALSE(fs::exists(root_ / "out" / "a" / "one.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "three.txt"));
  // From the destination root_/out, the step up in "../evil.txt" would lead to root_/evil.txt, so
  // that is the place to look for an escaped file.
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  // A requested name with no entry is said as well, with textCorrupted and Reason::none, after the
  // failures of entries that exist.
  EXPECT_EQ(said_, (std::vector<Said>{
                       {textUnzipFailed, "Failure unzipping file", "../evil.txt", failure::Reason::parentStep},
                       {textCorrupted, "Zip file corrupted", "missing.txt", failure::Reason::none},
                   }));
  // The missing name counts as a failed entry, not a failed archive, even though its message reads
  // "Zip file corrupted".
  EXPECT_TRUE(commands.entryFailed);
  EXPECT_FALSE(commands.archiveFailed);
}

// Workers take the largest entries first; what is written and what is said
// stays as one entry at a time in archive order: every file whole, the later
// of two entries of one name wins though the earlier is far larger, and
// failures are said in archive order.
TEST_F(EngineRequests, LargeAndSmallEntriesExtractAsOneAtATime) {
  // The sizes are 3 MiB, 2 MiB and 512 KiB. Taken by size, the first dup.txt (2,097,152 bytes)
  // starts long before the second (5 bytes), so the order of work and the order of the archive
  // really differ.
  const std::string big(3u << 20, 'b'), earlier(2u << 20, 'x'), middle(512u << 10, 'm');
  EngineCommands& commands = commandsOn(ZipBuilder()
                                             .add("s1.txt", "small")
                                             .add("dup.txt", earlier, 8)
                                             .add("../evil1.txt", "evil")
                                             .add("big.bin", big)
                                             .add("m.bin", middle, 8)
                                             .add("dup.txt", "later")
                                             .add("../evil2.txt", "evil")
                                             .add("s2.txt", "tiny")
                                             .build());
  ExtractionRequest request = requestInto("out");
  request.everyEntry = true;
  // With replace, the second dup.txt takes the place of the first without a question.
  request.existing = Existing::replace;
  EXPECT_FALSE(commands.extract(request));
  EXPECT_EQ(readFile(root_ / "out" / "dup.txt"), "later");
  // Compared with == inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, here
  // 3 MiB each.
  EXPECT_TRUE(readFile(root_ / "out" / "big.bin") == big);
  EXPECT_TRUE(readFile(root_ / "out" / "m.bin") == middle);
  EXPECT_EQ(readFile(root_ / "out" / "s1.txt"), "small");
  EXPECT_EQ(readFile(root_ / "out" / "s2.txt"), "tiny");
  EXPECT_EQ(said_, (std::vector<Said>{
                       {textUnzipFailed, "Failure unzipping file", "../evil1.txt", failure::Reason::parentStep},
                       {textUnzipFailed, "Failure unzipping file", "../evil2.txt", failure::Reason::parentStep},
                   }));
}

// A request that names nothing and does not ask for every entry extracts
// nothing: an empty list of names never stands for the whole archive.
TEST_F(EngineRequests, NoNamesAndNotEveryEntryExtractsNothing) {
  EngineCommands& commands = commandsOn(ZipBuilder().add("a.txt", "a").build());
  ExtractionRequest request = requestInto("out");
  // Asking for nothing counts as success, and not even the destination folder is made.
  EXPECT_TRUE(commands.extract(request));
  EXPECT_FALSE(fs::exists(root_ / "out"));
  // The same request is used again with only this flag changed, so the flag alone accounts for the
  // different result.
  request.everyEntry = true;
  EXPECT_TRUE(commands.extract(request));
  EXPECT_EQ(readFile(root_ / "out" / "a.txt"), "a");
  EXPECT_TRUE(said_.empty());
}

// A folder entry's times are the archive's once the extraction ends, though
// its files and folders were written into it after it was made, one entry at
// a time or by the workers. Each folder holds a file stamped as it is.
// Without the folders, the destination keeps its own times.
TEST_F(EngineRequests, FolderEntriesGetTheirTimesAfterTheirContents) {
  // The two folders get different dates, so a time given to the wrong folder shows. The seconds
  // are even because a DOS time counts in steps of two.
  Entry first = folderEntry("a/"), second = folderEntry("a/b/");
  first.date = dosDate(2001, 2, 3);
  first.time = dosTime(4, 5, 6);
  second.date = dosDate(2002, 3, 4);
  second.time = dosTime(5, 6, 8);
  // Each stamp file carries the same DOS date and time as its folder. Comparing the two on disk
  // spares the test any conversion of time zones or file system clocks.
  Entry firstStamp = fileEntry("a/stamp1.txt", "1"), secondStamp = fileEntry("a/b/stamp2.txt", "2");
  firstStamp.date = first.date;
  firstStamp.time = first.time;
  secondStamp.date = second.date;
  secondStamp.time = second.time;
  // Both folder entries come before their contents. Writing stamp2.txt and making c both change
  // the time of a/b, and stamp1.txt changes that of a, so times set when the folders are made
  // would not last.
  const Zip zip =
      ZipBuilder().add(first).add(second).add(secondStamp).add("a/b/c/more.txt", "3").add(firstStamp).build();
  int run = 0;
  // Each of the four combinations extracts into a folder of its own, out1 to out4. No file is in
  // the way beforehand, so ask has nothing to ask about.
  for (Existing existing : {Existing::ask, Existing::replace}) {
    for (bool withFolders : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(existing)) + (withFolders ? " with folders" : " without"));
      EngineCommands& commands = commandsOn(zip);
      const std::string folder = "out" + std::to_string(++run);
      ExtractionRequest request = requestInto(folder);
      request.everyEntry = true;
      request.existing = existing;
      request.withFolders = withFolders;
      ASSERT_TRUE(commands.extract(request));
      const fs::path out = root_ / folder;
      if (withFolders) {
        EXPECT_EQ(fs::last_write_time(out / "a"), fs::last_write_time(out / "a" / "stamp1.txt"));
        EXPECT_EQ(fs::last_write_time(out / "a" / "b"), fs::last_write_time(out / "a" / "b" / "stamp2.txt"));
        // Guards the two checks above: they would also pass if everything had received one and the
        // same time.
        EXPECT_NE(fs::last_write_time(out / "a"), fs::last_write_time(out / "a" / "b"));
      } else {
        // Without folders both stamp files land directly in the destination. It is no entry of the
        // archive, so it must not take on the time of either.
        EXPECT_NE(fs::last_write_time(out), fs::last_write_time(out / "stamp1.txt"));
        EXPECT_NE(fs::last_write_time(out), fs::last_write_time(out / "stamp2.txt"));
      }
    }
  }
}

TEST_F(EngineRequests, ExistingFilesFollowTheRequest) {
  struct Case {
    Existing existing;
    bool withFolders;
    const char* expected;
    int questions;
  };
  const Case cases[] = {
      {Existing::replace, true, "new", 0},
      {Existing::keep, true, "old", 0},
      {Existing::ask, true, "old", 1},  // answered No
      {Existing::replace, false, "old", 0},  // flat: another file
  };
  for (const Case& c : cases) {
    // Makes one number from both settings, different for each case, so that a failure names the
    // row it comes from.
    SCOPED_TRACE(static_cast<int>(c.existing) * 2 + c.withFolders);
    removeTree(root_ / "out");
    fs::create_directories(root_ / "out" / "d");
    writeFile(root_ / "out" / "d" / "f.txt", "old");
    // application_ outlives the loop's cases, so without this the count of one case would run into
    // the next.
    application_.questions = 0;
    EngineCommands& commands = commandsOn(ZipBuilder().add("d/f.txt", "new").build());
    ExtractionRequest request = requestInto("out");
    request.everyEntry = true;
    request.existing = c.existing;
    request.withFolders = c.withFolders;
    // True in every row: a file that is kept, by setting or by the answer No, is not a failure.
    EXPECT_TRUE(commands.extract(request));
    // In the flat row "old" stays even under replace, because the entry d/f.txt is written to
    // out/f.txt and never meets the file in d.
    EXPECT_EQ(readFile(root_ / "out" / "d" / "f.txt"), c.expected);
    EXPECT_EQ(fs::exists(root_ / "out" / "f.txt"), !c.withFolders);
    EXPECT_EQ(application_.questions, c.questions);
  }
}

// What the front end changes between two entries holds for the entries
// still to come.
TEST_F(EngineRequests, UpdatedRequestHoldsForTheRest) {
  EngineCommands& commands = commandsOn(ZipBuilder().add("1.txt", "one").add("2.txt", "two").build());
  ExtractionRequest request = requestInto("first");
  request.everyEntry = true;
  const std::string second = (root_ / "second").string();
  int calls = 0;
  // Runs once before each entry. The first call leaves the destination alone and 1.txt goes to
  // first; the second changes it and 2.txt goes to second. The captures are references, so calls
  // and second must live until extract returns.
  request.update = [&calls, &second](ExtractionRequest& current) {
    if (++calls == 2) current.destination = second;
  };
  EXPECT_TRUE(commands.extract(request));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(readFile(root_ / "first" / "1.txt"), "one");
  EXPECT_EQ(readFile(root_ / "second" / "2.txt"), "two");
  EXPECT_FALSE(fs::exists(root_ / "first" / "2.txt"));
}

TEST_F(EngineRequests, ListingGivesEveryEntryAndTheTotals) {
  EngineCommands& commands =
      commandsOn(ZipBuilder().add(folderEntry("d/")).add("d/a.txt", "12345").add("b.txt", std::string(2048, 'b')).build());
  std::vector<std::string> names;
  ListingTotals totals;
  ASSERT_TRUE(commands.list([&names](const TZipItem& item) { names.push_back(item.name); }, totals));
  EXPECT_EQ(names, (std::vector<std::string>{"d/", "d/a.txt", "b.txt"}));
  // The listing hands over three items, but the folder entry d/ is not counted as a file.
  EXPECT_EQ(totals.files, 2u);
  // 5 bytes of d/a.txt plus 2048 of b.txt. Divided by 1024 that is just over 2, and the text below
  // shows 2 KB, so the size is not rounded up.
  EXPECT_EQ(totals.size, 2053u);
  EXPECT_EQ(totalsText(totals), "Total : 2 files, 2 KB");
}

// --- What the run command starts, and where it comes from ---------------------

struct Started {
  std::string program, folder;
  platform::Wait wait;
};
// Global because recordStart is a free function and cannot reach the fixture. It is shared by the
// tests below, which clear it before each run they check.
std::vector<Started> started;
// The exit status recordStart reports. A test that changes it has to set it back to 0, or later
// tests would see its value.
std::uint32_t startedExitStatus = 0;

// Takes the place of the real start: it notes the program, folder and wait mode, starts nothing
// and reports success. The second argument is not recorded.
bool recordStart(const std::string& program, const std::string&, const std::string& folder, platform::Wait wait,
                 std::uint32_t& exitStatus) {
  started.push_back({program, folder, wait});
  exitStatus = startedExitStatus;
  return true;
}

// Only a program this extraction wrote is started: one that was there and
// was kept (-n, Skip, an answer No) may have been put there by anyone.
TEST_F(EngineRequests, TheRunCommandStartsOnlyAProgramThisExtractionWrote) {
  const TemporaryFolderAt temporary(root_ / "tmp");
  struct Case {
    Existing existing;
    bool planted;
    bool runs;
  };
  // In the last row keep meets no file, so the extraction writes the program itself and it may
  // run. What decides is who wrote the file, not the setting.
  const Case cases[] = {
      {Existing::keep, true, false},
      {Existing::ask, true, false},  // answered No
      {Existing::replace, true, true},
      {Existing::keep, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.existing) * 10 + c.planted);
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out" / "bin");
    // The content differs from the archive's "MZ tool", so reading the file afterwards tells which
    // of the two is there.
    if (c.planted) writeFile(root_ / "out" / "bin" / "tool.exe", "MZ planted");
    EngineCommands& commands = commandsOn(ZipBuilder().add("bin/tool.exe", "MZ tool").add("readme.txt", "r").build());
    // The setting holds a command line with forward slashes. The program expected below is only
    // its first part, with backslashes and without " --quiet".
    commands.Settings.run = "bin/tool.exe --quiet";
    commands.StartProgram = recordStart;
    started.clear();
    ExtractionRequest request = requestInto("out");
    request.everyEntry = true;
    request.existing = c.existing;
    // Has to come before extract, since it may rewrite the destination it is given. extract and
    // runAfter then both use the resulting string.
    ASSERT_TRUE(commands.prepareRunDestination(request.destination));
    EXPECT_EQ(request.destination, (root_ / "out").string());  // not under the temporary folder
    ASSERT_TRUE(commands.extract(request));
    commands.runAfter(request.destination);
    const std::string program = (root_ / "out").string() + "\\bin\\tool.exe";
    EXPECT_EQ(commands.ran, c.runs);
    EXPECT_EQ(commands.runFailed, !c.runs);
    EXPECT_EQ(exitStatusOf(commands, 0), c.runs ? exitSuccess : exitEntryFailed);
    if (c.runs) {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].program, program);
    } else {
      EXPECT_TRUE(started.empty());
      // An ASSERT, because back() on an empty vector is undefined.
      ASSERT_FALSE(said_.empty());
      EXPECT_EQ(said_.back().text, "Not run (not written by this extraction): " + program);
      EXPECT_EQ(readFile(root_ / "out" / "bin" / "tool.exe"), "MZ planted");
    }
  }
}

// A destination under the temporary folder, which anyone may have made in
// advance, gives way to a new folder made for this user alone.
TEST_F(EngineRequests, ARunAfterUnderTheTemporaryFolderExtractsIntoAFolderOfItsOwn) {
  const fs::path temporary = root_ / "tmp";
  fs::create_directories(temporary / "setup" / "app" / "bin");
  writeFile(temporary / "setup" / "app" / "bin" / "tool.exe", "MZ planted");
  writeFile(temporary / "setup" / "app" / "bin" / "version.dll", "planted");
  // One engine serves all the cases and the failing attempt at the end, so its state carries over
  // from one to the next.
  EngineCommands& commands = commandsOn(ZipBuilder().add("bin/tool.exe", "MZ tool").build());
  commands.Settings.run = "bin/tool.exe";
  commands.StartProgram = recordStart;
  {
    const TemporaryFolderAt pointed(temporary);
    // The end of madeAs tells how exact the name is. "fresh" is the whole name, 5 characters;
    // "setup." is followed by 6 more that make it new, 12 in all.
    struct Case {
      std::string destination;
      std::string madeAs;  // the first level below the temporary folder: a new name when taken
      std::string rest;    // the levels below it
    };
    const Case cases[] = {
        {(temporary / "setup").string() + "\\app", "setup.", "/app"},
        {(temporary / "fresh").string(), "fresh", ""},
        {"tmp\\relative\\app", "relative", "/app"},  // from the current folder
        {(temporary / "").string(), "setup.", ""},   // the folder itself: the program's name
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.destination);
      ExtractionRequest request;
      request.destination = c.destination;
      request.everyEntry = true;
      request.existing = Existing::replace;
      ASSERT_TRUE(commands.prepareRunDestination(request.destination));
      std::string shown = request.destination;
      // Only this copy is changed to forward slashes, so that one expected text fits every
      // platform. The request keeps the destination as it was returned.
      for (char& ch : shown) ch = ch == '\\' ? '/' : ch;
      // Without this check, the subtraction below would wrap around for a destination shorter than
      // the expected ending.
      ASSERT_GE(shown.size(), c.rest.size());
      EXPECT_EQ(shown.substr(shown.size() - c.rest.size()), c.rest);
      // Cutting off the ending leaves the folder made for the run: a path ending in "/app" loses
      // those 4 characters, and what remains must lie directly in the temporary folder.
      const fs::path made = shown.substr(0, shown.size() - c.rest.size());
      // Compares the folders themselves and not their spelling, so a relative path such as tmp
      // matches the absolute one.
      EXPECT_TRUE(fs::equivalent(made.parent_path(), temporary)) << made;
      const std::string name = made.filename().string();
      EXPECT_EQ(name.substr(0, c.madeAs.size()), c.madeAs);
      EXPECT_EQ(name.size(), c.madeAs.size() + (c.madeAs.back() == '.' ? 6 : 0)) << name;
#ifndef _WIN32
      // The folder is open to its owner and to nobody else. Windows does not express access
      // through these mode bits, so the check is left out there.
      EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
      ASSERT_TRUE(commands.extract(request));
      started.clear();
      commands.runAfter(request.destination);
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].program, request.destination + "\\bin\\tool.exe");
      // Read through the path with forward slashes, since a backslash separates folders only on
      // Windows.
      EXPECT_EQ(readFile(fs::path(made.string() + c.rest) / "bin" / "tool.exe"), "MZ tool");
    }
  }
  // Every request above said replace, yet the planted program is unchanged, and setup still holds
  // nothing but app: the runs never wrote into the folder that was there.
  EXPECT_EQ(readFile(temporary / "setup" / "app" / "bin" / "tool.exe"), "MZ planted");
  EXPECT_EQ(std::distance(fs::directory_iterator(temporary / "setup"), fs::directory_iterator()), 1);

  // No folder can be made there: nothing is extracted, and it is said.
  const TemporaryFolderAt missing(root_ / "missing");
  std::string destination = (root_ / "missing" / "setup").string();
  // On failure the destination stays as it was passed in, runFailed is set and a message is said.
  // The caller has to stop on false instead of extracting into the unchanged path.
  EXPECT_FALSE(commands.prepareRunDestination(destination));
  EXPECT_EQ(destination, (root_ / "missing" / "setup").string());
  EXPECT_TRUE(commands.runFailed);
  ASSERT_FALSE(said_.empty());
  EXPECT_EQ(said_.back().text, "No folder of its own can be made in %TEMP%");
}

// Cleanup waits for every process the run program started, deletes only
// the folder made for this run (never one that was there before), says
// what it left, and passes the program's own exit status on.
std::string refusedRemoval;
// Stands in for RemoveTree with a file in use: it notes the path, names one file as left behind
// and deletes nothing, so the folder is still there afterwards.
bool refuseRemoval(const std::string& path, std::string& leftBehind) {
  refusedRemoval = path;
  leftBehind = path + "\\bin\\tool.exe";
  return false;
}

TEST_F(EngineRequests, CleanupDeletesOnlyTheFolderMadeForTheRun) {
  const fs::path temporary = root_ / "tmp";
  fs::create_directories(temporary);
  struct Case {
    const char* label;
    bool runWait, cleanup, underTemporary, removalFails;
    platform::Wait wait;
    bool folderLeft;
    const char* said;  // the last message's beginning; empty: none after the run
  };
  // Cleanup takes effect only together with runWait: the wait then covers every process, and the
  // folder goes. Without waiting, the folder stays and nothing is said about it. A folder outside
  // the temporary one stays too, with a message.
  const Case cases[] = {
      {"wait alone", true, false, true, false, platform::Wait::program, true, ""},
      {"no wait", false, false, true, false, platform::Wait::none, true, ""},
      {"cleanup", true, true, true, false, platform::Wait::everyProcess, false, ""},
      {"cleanup without waiting", false, true, true, false, platform::Wait::none, true, ""},
      {"cleanup of a folder not its own", true, true, false, false, platform::Wait::everyProcess, true,
       "Not cleaned up (not a folder of its own): "},
      {"a file in use", true, true, true, true, platform::Wait::everyProcess, true,
       "Not cleaned up (in use): "},
  };
  const TemporaryFolderAt pointed(temporary);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root_ / "out");
    EngineCommands& commands =
        commandsOn(ZipBuilder().add("bin/tool.exe", "MZ tool").add("data/readme.txt", "r").build());
    commands.Settings.run = "bin/tool.exe";
    commands.Settings.runWait = c.runWait;
    commands.Settings.cleanup = c.cleanup;
    commands.StartProgram = recordStart;
    // Set on this case's engine only. The next commandsOn makes a new one with the usual removal.
    if (c.removalFails) commands.RemoveTree = refuseRemoval;
    started.clear();
    startedExitStatus = 42;
    said_.clear();
    ExtractionRequest request;
    request.destination = c.underTemporary ? (temporary / "setup").string() : (root_ / "out").string();
    request.everyEntry = true;
    request.existing = Existing::replace;
    ASSERT_TRUE(commands.prepareRunDestination(request.destination));
    ASSERT_TRUE(commands.extract(request));
    // Drops whatever was said up to here, so that the checks below see only the messages of
    // runAfter.
    said_.clear();
    commands.runAfter(request.destination);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].wait, c.wait);
    EXPECT_TRUE(commands.ran);
    EXPECT_FALSE(commands.runFailed);
    // recordStart reports 42 in every case, but it is passed on only when the run waited for the
    // program. Otherwise the status is that of the extraction.
    EXPECT_EQ(exitStatusOf(commands, 0), c.runWait ? 42 : exitSuccess);
    EXPECT_EQ(fs::exists(request.destination), c.folderLeft);
    if (c.underTemporary && !c.folderLeft) {
      EXPECT_TRUE(fs::is_empty(temporary)) << "the run's folder itself stays";
    }
    if (c.removalFails) {
      EXPECT_EQ(refusedRemoval, request.destination);
    }
    if (*c.said == '\0') {
      EXPECT_TRUE(said_.empty());
    } else {
      ASSERT_EQ(said_.size(), 1u);
      EXPECT_EQ(said_[0].text.substr(0, std::strlen(c.said)), c.said);
      // The message about a file in use names the file left behind; the other one names the folder
      // that was not cleaned up.
      EXPECT_NE(said_[0].text.find(c.removalFails ? "tool.exe" : request.destination), std::string::npos);
    }
    // Clears what a case left in the temporary folder. Otherwise the next case would find the name
    // setup taken, and the check for an empty folder would fail.
    if (c.underTemporary) fs::remove_all(request.destination);
  }
  startedExitStatus = 0;
}

// A link below the destination, to a folder or a file, leading anywhere or
// nowhere, fails its entry and is never followed: nothing is written where
// it leads. The other entries, before and after it in the same folder, are
// extracted.
TEST_F(EngineRequests, ALinkBelowTheDestinationFailsItsEntry) {
  const Zip zip = ZipBuilder()
                      .add("ok.txt", "ok")
                      .add("sub/readme.txt", "through a folder link")
                      .add("real/one.txt", "one")
                      .add("real/hop/two.txt", "through a link one level down")
                      .add("real/three.txt", "three")
                      .add("file.txt", "through a file link")
                      .add("dangling/x.txt", "through a link to nothing")
                      .build();
  for (const Existing existing : {Existing::replace, Existing::keep, Existing::ask}) {
    SCOPED_TRACE(static_cast<int>(existing));
    const fs::path out = root_ / "out", outside = root_ / "outside";
    // remove_all deletes a link itself and not what it leads to, so outside has to be removed
    // separately.
    fs::remove_all(out);
    fs::remove_all(outside);
    fs::create_directories(out / "real");
    fs::create_directories(outside);
    writeFile(outside / "target.txt", "target");
    // Only the first link is made with an error code, to turn a system without links into a
    // skipped test. The later calls throw if they fail.
    std::error_code error;
    fs::create_directory_symlink(outside, out / "sub", error);
    // Wine answers success and makes nothing.
    if (error || !fs::is_symlink(out / "sub")) GTEST_SKIP() << "no links made here: " << error.message();
    fs::create_directory_symlink(outside, out / "real" / "hop");
    fs::create_symlink(outside / "target.txt", out / "file.txt");
    // Leads to a path that does not exist, so a test for an existing target would miss this link.
    fs::create_directory_symlink(outside / "none", out / "dangling");
    said_.clear();
    EngineCommands& commands = commandsOn(zip);
    ExtractionRequest request = requestInto("out");
    request.everyEntry = true;
    request.existing = existing;
    EXPECT_FALSE(commands.extract(request));
    const auto refused = [](const char* name) {
      return Said{textUnzipFailed, "Failure unzipping file", name, failure::Reason::linkInTheWay};
    };
    EXPECT_EQ(said_, (std::vector<Said>{refused("sub/readme.txt"), refused("real/hop/two.txt"), refused("file.txt"),
                                        refused("dangling/x.txt")}));
    // Only target.txt is in there: nothing was created through the links, not even the folder
    // none.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(readFile(outside / "target.txt"), "target");
    EXPECT_EQ(readFile(out / "ok.txt"), "ok");
    // one.txt comes before the refused real/hop/two.txt in the archive and three.txt after it, so
    // the refusal neither undoes nor stops its neighbours.
    EXPECT_EQ(readFile(out / "real" / "one.txt"), "one");
    EXPECT_EQ(readFile(out / "real" / "three.txt"), "three");
  }
}

}  // namespace
