// The engine's commands without a window: a request in, each entry's
// outcome out, against archives built in memory and a scratch folder.
#include "extractor/extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "tests/support/files.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Answers every question No, and counts them.
class Unattended : public ui::TApplication {
 public:
  int questions = 0;
  void ProcessMessages() override {}
  ui::Answer Confirm(const std::string&) override {
    ++questions;
    return ui::Answer::no;
  }
  void Information(const std::string&) override {}
  bool ChooseFolder(const std::string&, std::string&) override { return false; }
  void CloseMainWindow() override {}
};

struct Said {
  int message;
  std::string text;
  std::string entryName;
  failure::Reason why;
  bool operator==(const Said& other) const {
    return message == other.message && text == other.text && entryName == other.entryName && why == other.why;
  }
};

std::ostream& operator<<(std::ostream& out, const Said& said) {
  return out << said.message << " '" << said.text << "' '" << said.entryName << "' " << failure::text(said.why);
}

class EngineRequests : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  // Commands on `zip`, with the default texts, recording what they say.
  EngineCommands& commandsOn(Zip zip) {
    zip_ = std::move(zip);
    commands_ = std::make_unique<EngineCommands>(application_, (root_ / "setup.exe").string(),
                                                 [this](const void*& bytes, std::uint32_t& size) {
                                                   bytes = zip_.data();
                                                   size = zip_.size();
                                                   return platform::EmbeddedArchive::found;
                                                 });
    commands_->readMessages(commands_->languageFile());
    commands_->OnOutcome = [this](const EntryOutcome& outcome) {
      said_.push_back({outcome.message, outcome.text, outcome.entryName, outcome.why});
    };
    return *commands_;
  }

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
  request.names = {"a/two.txt", "../evil.txt", "missing.txt"};
  EXPECT_FALSE(commands.extract(request));
  EXPECT_EQ(readFile(root_ / "out" / "a" / "two.txt"), "two");
  EXPECT_FALSE(fs::exists(root_ / "out" / "a" / "one.txt"));
  EXPECT_FALSE(fs::exists(root_ / "out" / "three.txt"));
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_EQ(said_, (std::vector<Said>{
                       {textUnzipFailed, "Failure unzipping file", "../evil.txt", failure::Reason::parentStep},
                       {textCorrupted, "Zip file corrupted", "missing.txt", failure::Reason::none},
                   }));
  EXPECT_TRUE(commands.entryFailed);
  EXPECT_FALSE(commands.archiveFailed);
}

// A request that names nothing and does not ask for every entry extracts
// nothing: an empty list of names never stands for the whole archive.
TEST_F(EngineRequests, NoNamesAndNotEveryEntryExtractsNothing) {
  EngineCommands& commands = commandsOn(ZipBuilder().add("a.txt", "a").build());
  ExtractionRequest request = requestInto("out");
  EXPECT_TRUE(commands.extract(request));
  EXPECT_FALSE(fs::exists(root_ / "out"));
  request.everyEntry = true;
  EXPECT_TRUE(commands.extract(request));
  EXPECT_EQ(readFile(root_ / "out" / "a.txt"), "a");
  EXPECT_TRUE(said_.empty());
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
    SCOPED_TRACE(static_cast<int>(c.existing) * 2 + c.withFolders);
    removeTree(root_ / "out");
    fs::create_directories(root_ / "out" / "d");
    writeFile(root_ / "out" / "d" / "f.txt", "old");
    application_.questions = 0;
    EngineCommands& commands = commandsOn(ZipBuilder().add("d/f.txt", "new").build());
    ExtractionRequest request = requestInto("out");
    request.everyEntry = true;
    request.existing = c.existing;
    request.withFolders = c.withFolders;
    EXPECT_TRUE(commands.extract(request));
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
  EXPECT_EQ(totals.files, 2u);
  EXPECT_EQ(totals.size, 2053u);
  EXPECT_EQ(totalsText(totals), "Total : 2 files, 2 KB");
}

}  // namespace
