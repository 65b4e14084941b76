// The builder's window driven headlessly, as the Windows window drives it:
// Edit1 and the conversion button, the drop handler, the file-open dialog,
// the command-line argument and the conversion itself, with real files in a
// scratch folder of each test's own and an engine program built in memory.
// The dialogs are answered from a script that also records what was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "builder/Unit1.h"
#include "builder/conversion.h"
#include "extractor/pe_resource.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// --- The scripted application ------------------------------------------------

class ScriptedApplication : public ui::TApplication {
 public:
  std::vector<std::string> informations;
  std::vector<std::string> errors;
  // The file the open dialog answers; none means the user cancels.
  std::optional<std::string> chosenFile;
  // What the dialog was opened with, one entry a time it was shown.
  std::vector<ui::TOpenDialog> dialogsShown;
  int closeRequests = 0;
  // What the user does while a handler lets the window answer.
  std::function<void()> whileBusy;

  void ProcessMessages() override {
    if (whileBusy) whileBusy();
  }
  ui::Answer Confirm(const std::string& text) override {
    ADD_FAILURE() << "a question nobody expected: " << text;
    return ui::Answer::no;
  }
  void Information(const std::string& text) override { informations.push_back(text); }
  void Error(const std::string& text) override { errors.push_back(text); }
  bool ChooseFolder(const std::string& title, std::string& folder) override {
    ADD_FAILURE() << "a folder chooser nobody expected: " << title;
    return false;
  }
  bool OpenFile(ui::TOpenDialog& dialog) override {
    dialogsShown.push_back(dialog);
    if (!chosenFile) return false;
    dialog.FileName = *chosenFile;
    return true;
  }
  void CloseMainWindow() override { ++closeRequests; }

  int boxes() const { return static_cast<int>(informations.size() + errors.size()); }
};

// The Settings dialog answered from a script: each time it is shown, what it
// was shown with is recorded and the next answer applied (a function editing
// the fields and returning OK or not); with no answer left it is cancelled.
class ScriptedSettings : public ui::TBuilderDialogs {
 public:
  std::vector<ui::TSettingsFields> shown;
  std::vector<std::function<bool(ui::TSettingsFields&)>> answers;

  bool EditSettings(ui::TSettingsFields& fields) override {
    shown.push_back(fields);
    if (shown.size() > answers.size()) return false;
    return answers[shown.size() - 1](fields);
  }
};

// --- A tiny engine program -----------------------------------------------------

// A program as a linker lays one out, with a manifest in its resource
// section: the builder must carry it over and add the zip beside it.
std::string tinyEngine() {
  petest::Image image = petest::typicalImage({{petest::number(24), petest::number(1), 0x409, 0,
                                                  "<assembly><requestedExecutionLevel level=\"asInvoker\"/></assembly>"}});
  return petest::build(image);
}

// The resource RCDATA 1 of a program file; nothing when the file is no
// program or has none.
std::optional<std::string> rcdata1Of(const fs::path& program) {
  const std::string image = readFile(program);
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  const auto* start = reinterpret_cast<const std::uint8_t*>(image.data());
  if (!looksLikeProgram(start, static_cast<std::uint32_t>(image.size())) ||
      !findRcdata1(start, static_cast<std::uint32_t>(image.size()), bytes, length)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string sampleZip(const std::string& text = "the zip's own content") {
  return ZipBuilder().add("readme.txt", text).add("data/values.csv", "1,2,3\n", 8).build().bytes;
}

// The files in a folder, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- The window fixture --------------------------------------------------------

class BuilderWindow : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = tinyEngine();
  }

  void TearDown() override {
    window_.reset();
  }

  // Creates the window as the program does, with `argument` as the first
  // command-line argument; the builder's program file lies in the scratch
  // folder (it need not exist).
  TForm1& start(const std::string& argument = std::string(), ui::TBuilderDialogs* dialogs = nullptr) {
    builder::EngineImage engine{reinterpret_cast<const unsigned char*>(engine_.data()), engine_.size()};
    window_ = std::make_unique<TForm1>(app_, argument, path("morvane.exe"), engine, dialogs);
    window_->FormCreate();
    return *window_;
  }

  // A path in the scratch folder, written the system's way.
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Types `text` into Edit1 as the user would: every change raises the event.
  static void type(TForm1& window, const std::string& text) {
    window.Edit1.Text = text;
    window.Edit1Change();
  }

  // The text of the box that reports a finished conversion, written out in
  // full so that a change of the shared text shows here.
  static std::string successText(const std::string& exe) {
    return exe + "\r\nsuccefully created.\r\nDistribute 'selvik.lng' file for multilangue support";
  }

  ScriptedApplication app_;
  std::string engine_;
  std::unique_ptr<TForm1> window_;
  ScratchFolder scratch_{"morvane-window"};
  fs::path root_ = scratch_.path();
};

using BuilderStartUp = BuilderWindow;
using BuilderDrop = BuilderWindow;
using BuilderDialog = BuilderWindow;
using BuilderConversion = BuilderWindow;
using BuilderMenu = BuilderWindow;
using BuilderSettings = BuilderWindow;

}  // namespace

// --- Start-up and Edit1 ---------------------------------------------------------

TEST_F(BuilderStartUp, WithoutArgumentTheEditIsEmptyAndTheButtonFollowsItsText) {
  TForm1& window = start();
  EXPECT_EQ(window.Caption, "Morvane");
  EXPECT_EQ(window.Edit1.Text, "");
  EXPECT_FALSE(window.zipexe.Enabled);
  EXPECT_TRUE(window.AcceptsDroppedFiles);
  EXPECT_EQ(app_.boxes(), 0);

  type(window, "a");
  EXPECT_TRUE(window.zipexe.Enabled);
  type(window, "");
  EXPECT_FALSE(window.zipexe.Enabled);
  type(window, path("x.zip"));
  EXPECT_TRUE(window.zipexe.Enabled);

  // A disabled button does nothing when clicked.
  type(window, "");
  writeFile(root_ / ".zip", sampleZip());
  window.zipexe.Click();
  EXPECT_EQ(app_.boxes(), 0);
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{".zip"});
}

TEST_F(BuilderStartUp, ComponentsCarryTheirCaptionsHintsAndDialogOptions) {
  TForm1& window = start();
  EXPECT_EQ(window.GroupBox1.Caption, "Zip Filename");
  EXPECT_EQ(window.Button2.Caption, "...");
  EXPECT_EQ(window.Button2.Hint, "Select Zip file");
  EXPECT_EQ(window.zipexe.Caption, "Zip >> EXE");
  EXPECT_EQ(window.zipexe.Hint, "Start convert");
  EXPECT_EQ(window.Options1.Caption, "&Options");
  EXPECT_EQ(window.Infos1.Caption, "&Infos");
  EXPECT_EQ(window.Help1.Caption, "&Help");
  EXPECT_EQ(window.N1.Caption, "-");
  EXPECT_EQ(window.Exit1.Caption, "&Exit");
  EXPECT_EQ(window.OpenDialog1.Options, ui::TOpenDialog::ofHideReadOnly | ui::TOpenDialog::ofPathMustExist |
                                            ui::TOpenDialog::ofFileMustExist | ui::TOpenDialog::ofEnableSizing);
}

TEST_F(BuilderStartUp, ArgumentIsConvertedAtOnceAndTheWindowStaysOpen) {
  const std::string zip = sampleZip();
  writeFile(root_ / "photos.zip", zip);
  TForm1& window = start(path("photos.zip"));

  EXPECT_EQ(app_.errors, std::vector<std::string>{});
  EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("photos.exe"))});
  EXPECT_EQ(rcdata1Of(root_ / "photos.exe"), zip);
  EXPECT_EQ(readFile(root_ / "photos.zip"), zip);
  // The window then opens with the path and the button enabled, and stays.
  EXPECT_EQ(window.Edit1.Text, path("photos.zip"));
  EXPECT_TRUE(window.zipexe.Enabled);
  EXPECT_TRUE(window.AcceptsDroppedFiles);
  EXPECT_EQ(app_.closeRequests, 0);
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"photos.exe", "photos.zip"}));
}

TEST_F(BuilderStartUp, ArgumentIsTakenWhateverItsExtension) {
  const std::string zip = sampleZip();
  writeFile(root_ / "archive.dat", zip);
  start(path("archive.dat"));
  EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("archive.exe"))});
  EXPECT_EQ(rcdata1Of(root_ / "archive.exe"), zip);
}

// --- Dropped files ---------------------------------------------------------------

TEST_F(BuilderDrop, OnlyAZipAsFirstFileIsTakenAndNothingIsConverted) {
  const std::string zip = path("backup.zip");
  const std::string upper = path("BACKUP.ZIP");
  const std::string before = path("before.zip");
  // A name as long as the shell's buffer would arrive cut short.
  const std::string folder = root_.string() + std::string(1, fs::path::preferred_separator);
  auto nameOfLength = [&folder](std::size_t length) {
    return folder + std::string(length - folder.size() - 4, 'n') + ".zip";
  };
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::string expected;
  };
  const Case cases[] = {
      {"a zip", {zip}, zip},
      {"a zip in capitals", {upper}, upper},
      {"another extension", {path("notes.txt")}, ""},
      {"zip not at the end", {path("backup.zip.txt")}, ""},
      {"no extension", {path("backup")}, ""},
      {"folder named like a zip", {path("dir.zip") + std::string(1, fs::path::preferred_separator) + "file"}, ""},
      {"empty drop", {}, ""},
      {"three files, the first a zip", {zip, path("notes.txt"), path("other.zip")}, zip},
      {"three files, the first not a zip", {path("notes.txt"), zip, path("other.zip")}, ""},
      {"name that fills the buffer", {nameOfLength(259)}, nameOfLength(259)},
      {"name too long for the buffer", {nameOfLength(260)}, ""},
  };
  writeFile(root_ / "backup.zip", sampleZip());
  TForm1& window = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    type(window, before);
    window.WMDropFiles(c.files);
    EXPECT_EQ(window.Edit1.Text, c.expected);
    EXPECT_EQ(window.zipexe.Enabled, !c.expected.empty());
  }
  EXPECT_EQ(app_.boxes(), 0);
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"backup.zip"});
}

// --- The file-open dialog --------------------------------------------------------

TEST_F(BuilderDialog, ChosenZipFillsTheEditAndAnythingElseLeavesIt) {
  struct Case {
    const char* label;
    std::optional<std::string> chosen;
    std::string expected;
  };
  const std::string before = path("before.zip");
  const Case cases[] = {
      {"cancelled", std::nullopt, before},
      {"a zip in capitals", std::string("C:\\data\\BACKUP.ZIP"), "C:\\data\\BACKUP.ZIP"},
      {"a zip", path("backup.zip"), path("backup.zip")},
      {"another extension through All Files", std::string("C:\\data\\notes.txt"), before},
      {"a zip's name without its extension", std::string("C:\\data\\zip"), before},
  };
  TForm1& window = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    type(window, before);
    app_.chosenFile = c.chosen;
    app_.dialogsShown.clear();
    window.Button2.Click();
    EXPECT_EQ(window.Edit1.Text, c.expected);
    EXPECT_TRUE(window.zipexe.Enabled);
    ASSERT_EQ(app_.dialogsShown.size(), 1u);
    EXPECT_EQ(app_.dialogsShown[0].Filter, "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
    EXPECT_EQ(app_.dialogsShown[0].Options, window.OpenDialog1.Options);
  }
  EXPECT_EQ(app_.boxes(), 0);
}

TEST_F(BuilderDialog, ZipChosenInCapitalsIsConvertedBesideIt) {
  const std::string zip = sampleZip();
  writeFile(root_ / "BACKUP.ZIP", zip);
  TForm1& window = start();
  app_.chosenFile = path("BACKUP.ZIP");
  window.Button2.Click();
  window.zipexe.Click();
  EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("BACKUP.exe"))});
  EXPECT_EQ(rcdata1Of(root_ / "BACKUP.exe"), zip);
}

// --- The conversion --------------------------------------------------------------

TEST_F(BuilderConversion, OutputPathsOfTheWorkedExamples) {
  EXPECT_EQ(builder::OutputPathFor("C:\\data\\backup.zip"), "C:\\data\\backup.exe");
  EXPECT_EQ(builder::OutputPathFor("C:\\data\\backup.tar.zip"), "C:\\data\\backup.tar.exe");
  EXPECT_EQ(builder::OutputPathFor("C:backup.zip"), "C:backup.exe");
  EXPECT_EQ(builder::OutputPathFor("C:\\data.v2\\backup"), "C:\\data.v2\\backup.exe");
}

TEST_F(BuilderConversion, ProgramIsWrittenBesideTheZipUnderItsName) {
  struct Case {
    const char* zip;
    const char* exe;
  };
  const Case cases[] = {
      {"backup.zip", "backup.exe"},
      {"backup.tar.zip", "backup.tar.exe"},
      {"Photos 2004.ZIP", "Photos 2004.exe"},
      {"noextension", "noextension.exe"},
  };
  fs::create_directories(root_ / "dir.v2");
  TForm1& window = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip);
    const std::string zip = sampleZip(c.zip);
    const fs::path zipPath = root_ / "dir.v2" / c.zip;
    writeFile(zipPath, zip);
    app_.informations.clear();
    type(window, zipPath.string());
    window.zipexe.Click();
    const fs::path exePath = root_ / "dir.v2" / c.exe;
    EXPECT_EQ(app_.errors, std::vector<std::string>{});
    EXPECT_EQ(app_.informations, std::vector<std::string>{successText(exePath.string())});
    EXPECT_EQ(rcdata1Of(exePath), zip);
    EXPECT_EQ(readFile(zipPath), zip);
    // No temporary file is left beside it.
    EXPECT_FALSE(fs::exists(exePath.string() + ".temp"));
  }
}

TEST_F(BuilderConversion, ALargeProgramShowsItsProgressAndNothingElseStartsMeanwhile) {
  // Stored, so the program is as large as its data.
  const std::string big = ZipBuilder().add("big.bin", std::string(TForm1::ProgressFrom, 'b')).build().bytes;
  writeFile(root_ / "big.zip", big);
  writeFile(root_ / "small.zip", sampleZip());
  TForm1& window = start();
  type(window, path("big.zip"));
  std::vector<std::string> captions;
  app_.whileBusy = [&] {
    captions.push_back(window.Caption);
    EXPECT_FALSE(window.zipexe.Enabled);
    EXPECT_FALSE(window.Button2.Enabled);
    EXPECT_FALSE(window.Settings1.Enabled);
    // A zip dropped meanwhile fills the edit box but enables nothing, and
    // the conversion handler called again starts no second conversion.
    window.WMDropFiles({path("small.zip")});
    EXPECT_FALSE(window.zipexe.Enabled);
    window.zipexeClick();
  };
  window.zipexe.Click();
  app_.whileBusy = nullptr;

  ASSERT_GE(captions.size(), 2u);
  int previous = -1;
  for (const std::string& caption : captions) {
    const std::size_t percent = caption.find("% - Morvane");
    ASSERT_NE(percent, std::string::npos) << caption;
    ASSERT_EQ(caption.size(), percent + std::strlen("% - Morvane")) << caption;
    const int value = std::stoi(caption.substr(0, percent));
    EXPECT_GT(value, previous) << caption;
    previous = value;
  }
  EXPECT_GE(previous, 99);
  EXPECT_EQ(window.Caption, "Morvane");
  EXPECT_TRUE(window.zipexe.Enabled);
  EXPECT_TRUE(window.Button2.Enabled);
  EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("big.exe"))});
  EXPECT_EQ(rcdata1Of(root_ / "big.exe"), big);
  EXPECT_FALSE(fs::exists(root_ / "small.exe"));

  // A small program is written without a word in the caption.
  captions.clear();
  app_.whileBusy = [&] { captions.push_back(window.Caption); };
  window.zipexe.Click();
  EXPECT_EQ(captions, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(root_ / "small.exe"));
}

TEST_F(BuilderConversion, ExistingProgramIsOverwrittenWithoutAQuestion) {
  const std::string zip = sampleZip();
  writeFile(root_ / "backup.zip", zip);
  // Longer than the new program, so that a file written over without
  // truncation would keep a tail of it.
  writeFile(root_ / "backup.exe", std::string(engine_.size() * 4, 'x'));
  TForm1& window = start();
  type(window, path("backup.zip"));
  window.zipexe.Click();
  EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("backup.exe"))});
  EXPECT_EQ(rcdata1Of(root_ / "backup.exe"), zip);
  EXPECT_EQ(readFile(root_ / "backup.exe").find(std::string(64, 'x')), std::string::npos);

  // Converting again replaces the program by one carrying the new zip.
  const std::string changed = sampleZip("changed content");
  writeFile(root_ / "backup.zip", changed);
  window.zipexe.Click();
  EXPECT_EQ(rcdata1Of(root_ / "backup.exe"), changed);
  EXPECT_EQ(app_.informations.size(), 2u);
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"backup.exe", "backup.zip"}));
}

TEST_F(BuilderConversion, RefusedConversionShowsAnErrorAndWritesNothing) {
  struct Case {
    const char* label;
    const char* edit;                           // the name typed into Edit1
    std::vector<std::pair<const char*, std::string>> files;  // in the folder before
  };
  const std::string zip = sampleZip();
  const std::string oldProgram = "an older program that must survive";
  const Case cases[] = {
      // The output would be the zip itself.
      {"zip named like its output", "archive.exe", {{"archive.exe", zip}}},
      {"missing zip", "missing.zip", {}},
      {"missing zip, program already there", "missing.zip", {{"missing.exe", oldProgram}}},
      {"a folder in place of the zip", "folder.zip", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    for (const auto& file : c.files) writeFile(root_ / file.first, file.second);
    if (std::string(c.edit) == "folder.zip") fs::create_directories(root_ / "folder.zip");
    const std::vector<std::string> before = namesIn(root_);

    app_ = ScriptedApplication();
    TForm1& window = start();
    type(window, path(c.edit));
    window.zipexe.Click();
    EXPECT_EQ(app_.informations, std::vector<std::string>{});
    ASSERT_EQ(app_.errors.size(), 1u);
    EXPECT_FALSE(app_.errors[0].empty());
    EXPECT_EQ(namesIn(root_), before);
    for (const auto& file : c.files) EXPECT_EQ(readFile(root_ / file.first), file.second) << file.first;
    // The window stays as it was.
    EXPECT_EQ(window.Edit1.Text, path(c.edit));
    EXPECT_EQ(app_.closeRequests, 0);
  }
}

TEST_F(BuilderConversion, BuilderWithoutItsEngineRefusesAndWritesNothing) {
  writeFile(root_ / "backup.zip", sampleZip());
  engine_.clear();
  TForm1& window = start(path("backup.zip"));
  EXPECT_EQ(app_.informations, std::vector<std::string>{});
  ASSERT_EQ(app_.errors.size(), 1u);
  EXPECT_NE(app_.errors[0].find("SFX"), std::string::npos) << app_.errors[0];
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"backup.zip"});
  EXPECT_TRUE(window.zipexe.Enabled);
}

// --- The menu --------------------------------------------------------------------

TEST_F(BuilderMenu, InfosHelpAndExit) {
  TForm1& window = start();
  window.Infos1.Click();
  EXPECT_EQ(app_.informations, std::vector<std::string>{"Morvane 1.0 : Zip Self Extractor Converter"});

  app_.informations.clear();
  window.Help1.Click();
  EXPECT_EQ(app_.HelpFile, path("morvane.hlp"));
  ASSERT_EQ(app_.informations.size(), 1u);
  // The help names the ways in, the button and the language file.
  for (const char* words : {"drop", "\"...\"", "Zip >> EXE", "Command line", "selvik.lng"}) {
    EXPECT_NE(app_.informations[0].find(words), std::string::npos) << words;
  }
  // Set anew at each use.
  app_.HelpFile = "elsewhere";
  window.Help1.Click();
  EXPECT_EQ(app_.HelpFile, path("morvane.hlp"));

  EXPECT_EQ(app_.closeRequests, 0);
  window.Exit1.Click();
  EXPECT_EQ(app_.closeRequests, 1);
  EXPECT_EQ(app_.errors, std::vector<std::string>{});
}

// --- What the zip holds ------------------------------------------------------------

// The zip is read with the engine's own reader before anything is written:
// a zip the program made from it could not extract is refused with its
// reason, and an older program at the output stays as it was; archives
// everyday writers make are converted.
TEST_F(BuilderConversion, ZipsTheEngineCannotExtractAreRefusedOthersConverted) {
  struct Case {
    const char* label;
    std::string zip;
    const char* refusal;  // a part of the error box's text; null when converted
  };
  const std::string sample = sampleZip();
  const Zip built = ZipBuilder().add("readme.txt", "text").add("data/values.csv", "1,2,3\n", 8).build();
  auto damaged = [&](const std::function<void(Zip&)>& damage) {
    Zip zip = built;
    damage(zip);
    return zip.bytes;
  };
  Entry bzip2 = fileEntry("packed.bin", "bzip2 data");
  bzip2.method = 12;
  // PKWARE's strong encryption: no password the engine takes opens it.
  Entry encrypted = fileEntry("secret.txt", "0123456789ab");
  encrypted.flags = 0x41;
  Entry zip64 = fileEntry("big.txt", "Zip64 extra fields", 8);
  zip64.zip64 = true;
  Entry streamed = fileEntry("streamed.txt", "after its data a descriptor", 8);
  streamed.dataDescriptor = true;
  ZipBuilder many;
  for (int i = 0; i < 70000; ++i) many.add("f" + std::to_string(i), "");

  const Case cases[] = {
      {"not a zip", "just some text, no archive", "no end-of-central-directory record"},
      {"zero bytes", "", "empty (0 bytes)"},
      {"empty zip", ZipBuilder().build().bytes, "holds no entry"},
      {"empty zip behind a stub", ZipBuilder().prefix("MZ").build().bytes, "holds no entry"},
      {"truncated zip", sample.substr(0, sample.size() / 2), "no end-of-central-directory record"},
      {"directory pointing past its end",
       damaged([](Zip& z) { put32(z.bytes, z.endRecord + endrec::centralDirOffset, 0x10000); }),
       "does not lead to a central directory"},
      {"directory that cannot be walked",
       damaged([](Zip& z) { put32(z.bytes, z.centralRecord[1], 0); }), "cannot be read past entry 1 of 2"},
      {"local header not matching",
       damaged([](Zip& z) { put32(z.bytes, z.localHeader[0] + local::crc, 1); }),
       "local header of entry 'readme.txt' does not match"},
      {"two records on one local header",
       [] {
         Zip z = ZipBuilder().add("twice.txt", "the same bytes").add("twice.txt", "the same bytes").build();
         put32(z.bytes, z.centralRecord[1] + central::localOffset, z.localHeader[0]);
         return z.bytes;
       }(),
       "the bytes of entry 'twice.txt' are another entry's too"},
      {"local name not the directory's",
       damaged([](Zip& z) { z.bytes[z.localHeader[0] + local::fixedSize] = 'R'; }),
       "local header of entry 'readme.txt' does not match"},
      {"unsupported method", ZipBuilder().add("a.txt", "a").add(bzip2).build().bytes,
       "entry 'packed.bin' is compressed with method 12 (bzip2)"},
      {"strongly encrypted entry", ZipBuilder().add(encrypted).build().bytes,
       "entry 'secret.txt' is encrypted with PKWARE's strong encryption"},
      {"Zip64 end record and extra fields", ZipBuilder().add(zip64).add("b", "b").zip64EndRecord().build().bytes,
       nullptr},
      {"70,000 entries", many.zip64EndRecord().build().bytes, nullptr},
      {"comment and data descriptor", ZipBuilder().add(streamed).comment("a comment").build().bytes, nullptr},
  };
  const std::string oldProgram = "the program made yesterday";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    writeFile(root_ / "backup.zip", c.zip);
    writeFile(root_ / "backup.exe", oldProgram);
    app_ = ScriptedApplication();
    start(path("backup.zip"));
    EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"backup.exe", "backup.zip"}));
    if (c.refusal != nullptr) {
      EXPECT_EQ(app_.informations, std::vector<std::string>{});
      ASSERT_EQ(app_.errors.size(), 1u);
      EXPECT_NE(app_.errors[0].find(c.refusal), std::string::npos) << app_.errors[0];
      EXPECT_EQ(app_.errors[0].find(path("backup.zip")), 0u) << app_.errors[0];
      EXPECT_EQ(readFile(root_ / "backup.exe"), oldProgram);
    } else {
      EXPECT_EQ(app_.errors, std::vector<std::string>{});
      EXPECT_EQ(app_.informations, std::vector<std::string>{successText(path("backup.exe"))});
      EXPECT_EQ(rcdata1Of(root_ / "backup.exe"), c.zip);
    }
  }
}

// Entries the engine will refuse to extract do not stop the conversion: the
// recipient can still extract the rest. The box names them.
TEST_F(BuilderConversion, EntriesTheEngineWillRefuseAreNamedWithTheSuccess) {
  const std::string zip = ZipBuilder().add("../outside.txt", "x").add("fine.txt", "y").add("C:evil", "z").build().bytes;
  writeFile(root_ / "backup.zip", zip);
  start(path("backup.zip"));
  EXPECT_EQ(app_.errors, std::vector<std::string>{});
  ASSERT_EQ(app_.informations.size(), 1u);
  const std::string& text = app_.informations[0];
  EXPECT_EQ(text.find(successText(path("backup.exe"))), 0u) << text;
  EXPECT_NE(text.find("entry '../outside.txt': it would be written outside the destination folder"), std::string::npos)
      << text;
  EXPECT_NE(text.find("entry 'C:evil'"), std::string::npos) << text;
  EXPECT_EQ(text.find("fine.txt"), std::string::npos) << text;
  EXPECT_EQ(rcdata1Of(root_ / "backup.exe"), zip);
}

// --- Options > Settings ------------------------------------------------------------

TEST_F(BuilderSettings, TheMenuItemNeedsTheDialogAndCancellingChangesNothing) {
  EXPECT_FALSE(start().Settings1.Enabled);
  ScriptedSettings dialogs;
  TForm1& window = start("", &dialogs);
  EXPECT_EQ(window.Settings1.Caption, "&Settings...");
  ASSERT_TRUE(window.Settings1.Enabled);
  dialogs.answers = {[](ui::TSettingsFields& fields) {
    fields.Title = "typed, then cancelled";
    return false;
  }};
  window.Settings1.Click();
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(window.ProgramOptions.empty());
  EXPECT_EQ(app_.boxes(), 0);
}

// What is chosen in the dialog goes into every later conversion, and the
// dialog opens again on it, line breaks as an edit box holds them.
TEST_F(BuilderSettings, ChosenSettingsAreWrittenIntoTheProgramAndShownAgain) {
  ScriptedSettings dialogs;
  TForm1& window = start("", &dialogs);
  dialogs.answers = {[](ui::TSettingsFields& fields) {
    fields.Title = "Holiday photos";
    fields.VersionInfo = "CompanyName=Selvik Ltd\r\n\r\nfileversion=1.2\r\n";
    fields.Destination = "%DOWNLOADS%\\%NAME%";
    fields.RunCommand = "\"data\\values.csv\" /open";
    fields.RunWait = true;
    fields.Message = "Two lines:\r\nthe second";
    fields.Silent = 2;
    fields.Administrator = true;
    return true;
  }};
  window.Settings1.Click();
  EXPECT_TRUE(window.ProgramOptions.administrator);
  const settings::ProgramSettings& chosen = window.ProgramOptions.settings;
  EXPECT_EQ(chosen.title, "Holiday photos");
  EXPECT_EQ(chosen.dest, "%DOWNLOADS%\\%NAME%");
  EXPECT_EQ(chosen.run, "\"data\\values.csv\" /open");
  EXPECT_TRUE(chosen.runWait);
  EXPECT_EQ(chosen.message, "Two lines:\nthe second");
  EXPECT_EQ(chosen.silent, settings::Silent::quiet);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(window.ProgramOptions.versionInfo, (Pairs{{"CompanyName", "Selvik Ltd"}, {"fileversion", "1.2"}}));

  writeFile(root_ / "photos.zip", sampleZip());
  type(window, path("photos.zip"));
  window.zipexe.Click();
  ASSERT_EQ(app_.errors.size(), 0u) << app_.errors.front();
  const std::string program = readFile(root_ / "photos.exe");
  const std::string text = settings::FormatSettings(chosen);
  EXPECT_NE(program.find(text), std::string::npos) << "the settings resource is not in the program";
  EXPECT_NE(program.find("level=\"requireAdministrator\""), std::string::npos) << "the manifest asks for no rights";

  window.Settings1.Click();
  ASSERT_EQ(dialogs.shown.size(), 2u);
  const ui::TSettingsFields& again = dialogs.shown[1];
  EXPECT_EQ(again.Title, "Holiday photos");
  EXPECT_EQ(again.VersionInfo, "CompanyName=Selvik Ltd\r\nfileversion=1.2\r\n");
  EXPECT_EQ(again.Message, "Two lines:\r\nthe second");
  EXPECT_EQ(again.Silent, 2);
  EXPECT_TRUE(again.RunWait);
  EXPECT_TRUE(again.Administrator);
}

// Fields that cannot be written are named in an error box and the dialog
// opens again with what was typed; the options stay as they were until OK
// gives fields that can be.
TEST_F(BuilderSettings, FieldsThatCannotBeWrittenAreNamedAndTheDialogReopens) {
  writeFile(root_ / "not-an-icon.ico", "GIF89a and more");
  ScriptedSettings dialogs;
  TForm1& window = start("", &dialogs);
  const std::string icon = path("not-an-icon.ico");
  dialogs.answers = {
      [](ui::TSettingsFields& fields) {
        fields.Silent = 1;
        return true;
      },
      [](ui::TSettingsFields& fields) {
        fields.Destination = "%TEMP%\\x";
        fields.VersionInfo = "Company Name";
        return true;
      },
      [&](ui::TSettingsFields& fields) {
        fields.VersionInfo = "";
        fields.IconFile = icon;
        return true;
      },
      [](ui::TSettingsFields& fields) {
        fields.IconFile = "";
        return true;
      }};
  window.Settings1.Click();
  ASSERT_EQ(dialogs.shown.size(), 4u);
  EXPECT_EQ(dialogs.shown[1].Silent, 1);
  EXPECT_EQ(dialogs.shown[2].VersionInfo, "Company Name");
  EXPECT_EQ(dialogs.shown[3].IconFile, icon);
  const std::vector<std::string> expected = {
      "The settings cannot be written: silent mode needs a destination.",
      "Version information, line 1: write KEY=VALUE, for example CompanyName=My firm.",
      icon + " is not a valid .ico file: it does not start as an icon file does."};
  EXPECT_EQ(app_.errors, expected);
  EXPECT_EQ(window.ProgramOptions.settings.silent, settings::Silent::progress);
  EXPECT_EQ(window.ProgramOptions.settings.dest, "%TEMP%\\x");
}
