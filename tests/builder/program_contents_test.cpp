// What a produced program carries, read back: the manifest's execution
// level and the administrator manifest, the version strings and icon group
// as stored, the description --show prints, and what a program used as the
// engine of a new one passes on.
#include "builder/program_contents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "builder/arguments.h"
#include "rewriter/icon_file.h"
#include "rewriter/version_resource.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string engineManifest =
    "<?xml version=\"1.0\"?>\n<assembly manifestVersion=\"1.0\">\n<trustInfo><security><requestedPrivileges>\n"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "</requestedPrivileges></security></trustInfo>\n</assembly>\n";

TEST(ManifestExecutionLevel, TheLevelIsFoundAndChangedAloneWhateverTheQuotingAndOrder) {
  struct Case {
    std::string manifest;
    std::string level;  // empty: none named
  };
  const Case cases[] = {
      {engineManifest, "asInvoker"},
      {"<requestedExecutionLevel uiAccess='false' level='highestAvailable'/>", "highestAvailable"},
      {"<requestedExecutionLevel\n  level = \"requireAdministrator\" />", "requireAdministrator"},
      // Another attribute that ends in "level" is not the level.
      {"<requestedExecutionLevel xlevel=\"bogus\" level=\"asInvoker\"/>", "asInvoker"},
      {"<requestedExecutionLevel uiAccess=\"false\"/> <other level=\"x\"/>", ""},
      {"<requestedPrivileges/>", ""},
      {"<requestedExecutionLevel level=\"asInvoker", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(builder::ManifestExecutionLevel(c.manifest), c.level);
    std::string changed = "untouched";
    ASSERT_EQ(builder::WithExecutionLevel(c.manifest, "requireAdministrator", changed), !c.level.empty());
    if (c.level.empty()) {
      EXPECT_EQ(changed, "untouched");
      continue;
    }
    EXPECT_EQ(builder::ManifestExecutionLevel(changed), "requireAdministrator");
    // Every other byte is the manifest's own.
    const std::size_t at = c.manifest.find(c.level, c.manifest.find("<requestedExecutionLevel"));
    EXPECT_EQ(changed.substr(0, at), c.manifest.substr(0, at));
    EXPECT_EQ(changed.substr(at + 20), c.manifest.substr(at + c.level.size()));
  }
}

TEST(ReadVersionStrings, WhatTheBuilderWritesIsReadBackAndDamageIsNamed) {
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Société \xF0\x9F\x98\x80"}, {"FileVersion", "2.1"}, {"OriginalFilename", "a.exe"},
      {"Comments", ""}};
  std::string bytes;
  ASSERT_EQ(BuildVersionResource(strings, bytes), "");
  std::vector<std::pair<std::string, std::string>> read;
  EXPECT_EQ(ReadVersionStrings(bytes, read), "");
  EXPECT_EQ(read, strings);

  // The tree cut anywhere inside its strings, or its root's length past the
  // bytes, is damage, never a shorter list.
  for (std::size_t cut : {bytes.size() - 2, bytes.size() / 2, std::size_t{4}}) {
    std::string damaged = bytes.substr(0, cut);
    EXPECT_NE(ReadVersionStrings(damaged, read), "") << cut;
    EXPECT_TRUE(read.empty()) << cut;
  }
  std::string longer = bytes;
  longer[0] = static_cast<char>(0xFF);
  longer[1] = static_cast<char>(0x7F);
  EXPECT_NE(ReadVersionStrings(longer, read), "");
  EXPECT_NE(ReadVersionStrings("", read), "");
}

TEST(ReadIconGroup, TheImagesOfAGroupAndWhatIsNoGroup) {
  IconFile icon;
  for (std::uint8_t size : {16, 48, 0}) {
    IconImage image;
    image.Width = image.Height = size;
    image.BitCount = size == 48 ? 8 : 32;
    image.Bytes = std::string(40, 'x');
    icon.Images.push_back(image);
  }
  const std::string group = IconGroupBytes(icon, {7, 8, 9});
  std::vector<IconGroupImage> images;
  ASSERT_EQ(ReadIconGroup(group, images), "");
  ASSERT_EQ(images.size(), 3u);
  const std::uint32_t sizes[] = {16, 48, 256};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(images[k].Width, sizes[k]);
    EXPECT_EQ(images[k].Height, sizes[k]);
    EXPECT_EQ(images[k].BitCount, k == 1 ? 8 : 32);
    EXPECT_EQ(images[k].Id, 7 + k);
  }
  std::string cursor = group;
  cursor[2] = 2;
  const std::pair<std::string, std::string> refused[] = {
      {cursor, "it does not start as an icon group does"},
      {group.substr(0, group.size() - 1), "its list of 3 images is cut short"},
      {std::string("\0\0\1\0\0\0", 6), "it lists no image"},
  };
  for (const auto& [bytes, why] : refused) {
    EXPECT_EQ(ReadIconGroup(bytes, images), why);
    EXPECT_TRUE(images.empty());
  }
}

// A small engine with what the real one carries: an icon group over two
// images, a version resource and a manifest asking for no rights.
class ProgramContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = (folder / "photos.zip").string();
    exe = (folder / "photos.exe").string();
    ziptest::writeFile(zip, ziptest::ZipBuilder()
                                .add("setup.exe", "MZ")
                                .add("docs/readme.txt", "read me, twice over")
                                .build()
                                .bytes);
    std::string version;
    EXPECT_EQ(BuildVersionResource({{"ProductName", "selvik"}, {"FileVersion", "1.0"}}, version), "");
    std::vector<petest::Resource> resources = {
        {petest::number(3), petest::number(1), 1033, 0, std::string(40, '1')},
        {petest::number(3), petest::number(2), 1033, 0, std::string(41, '2')},
        {petest::number(14), petest::number(100), 1033, 0, std::string("\0\0\1\0\2\0", 6) +
             std::string("\x10\x10\0\0\1\0\x20\0\x28\0\0\0\1\0", 14) +
             std::string("\x20\x20\0\0\1\0\x08\0\x29\0\0\0\2\0", 14)},
        {petest::number(16), petest::number(1), 1033, 0, version},
        {petest::number(24), petest::number(1), 1033, 0, engineManifest}};
    petest::Image image = petest::typicalImage(resources);
    program = petest::build(image);
  }
  builder::EngineImage engine() const {
    return {reinterpret_cast<const unsigned char*>(program.data()), program.size()};
  }
  // Every resource of the program at `path`, by "type/id/language".
  static std::map<std::string, std::string> resourcesOf(const std::string& path) {
    const builder::ProgramResources read(path);
    std::map<std::string, std::string> all;
    auto name = [](const TResourceid& id) {
      return id.HasText() ? std::string(id.Text.begin(), id.Text.end()) : std::to_string(id.Number);
    };
    for (const TResource& r : read.Image().ResourceSection->Resources) {
      all[name(r.Type) + "/" + name(r.Id) + "/" + std::to_string(r.Language)] = read.Bytes(r);
    }
    return all;
  }

  ziptest::ScratchFolder folder{"program-contents-test"};
  std::string zip, exe, program;
};

TEST_F(ProgramContentsTest, AdministratorRightsChangeTheManifestsLevelAndNothingElse) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  const std::map<std::string, std::string> plain = resourcesOf(exe);
  EXPECT_EQ(plain.at("24/1/1033"), engineManifest);

  builder::ProgramOptions options;
  options.administrator = true;
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), options), "");
  std::map<std::string, std::string> admin = resourcesOf(exe);
  std::string expected;
  ASSERT_TRUE(builder::WithExecutionLevel(engineManifest, "requireAdministrator", expected));
  EXPECT_EQ(admin.at("24/1/1033"), expected);
  admin.erase("24/1/1033");
  std::map<std::string, std::string> rest = plain;
  rest.erase("24/1/1033");
  EXPECT_EQ(admin, rest);
}

TEST_F(ProgramContentsTest, TheDescriptionSaysWhatTheProgramCarries) {
  ziptest::writeFile(folder / "fr.lng", "[String]\n9=x\n");
  builder::ProgramOptions options;
  options.settings.title = "Holiday photos";
  options.settings.dest = "%DOWNLOADS%\\%NAME%";
  options.settings.run = "setup.exe /q";
  options.versionInfo = {{"CompanyName", "Example"}};
  options.languagePath = (folder / "fr.lng").string();
  options.administrator = true;
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), options), "");
  std::string text, why;
  ASSERT_TRUE(builder::DescribeProgram(exe, text, why)) << why;
  const std::string expected = "program: " + exe +
                               "\n"
                               "engine: x86\n"
                               "archive: 2 entries, " +
                               std::to_string(fs::file_size(zip)) +
                               " bytes (21 bytes uncompressed)\n"
                               "setting: title=Holiday photos\n"
                               "setting: dest=%DOWNLOADS%\\\\%NAME%\n"
                               "setting: run=setup.exe /q\n"
                               "icon: 16x16, 32 bits\n"
                               "icon: 32x32, 8 bits\n"
                               "version: OriginalFilename=photos.exe\n"
                               "version: CompanyName=Example\n"
                               "language table: carried, 13 bytes\n"
                               "execution level: requireAdministrator\n"
                               "signed: no\n";
  EXPECT_EQ(text, expected);

  // The bare engine carries no archive: it is no program the builder made.
  ziptest::writeFile(folder / "engine.exe", program);
  EXPECT_FALSE(builder::DescribeProgram((folder / "engine.exe").string(), text, why));
  EXPECT_EQ(why, (folder / "engine.exe").string() + " is not a program made by morvane: it carries no archive (RCDATA 1)");

  // An archive its program could not extract is no archive to describe.
  RewriteResources(exe, exe, [](const TResourceSection&) {
    return std::vector<TOrder>{AddBytesOrder(TResourceid::Numeric(10), TResourceid::Numeric(1), 0,
                                             "not a zip at all, though long enough", "test")};
  });
  EXPECT_FALSE(builder::DescribeProgram(exe, text, why));
  EXPECT_EQ(why, exe + " carries an archive its program cannot extract: RCDATA 1: not a zip file: it has no "
                       "end-of-central-directory record");
}

// A program made with options, used as the engine of the next one: what
// is not given again is kept; --clear-settings drops its settings.
TEST_F(ProgramContentsTest, ARebrandedProgramKeepsWhatIsNotGivenAgain) {
  builder::ProgramOptions first;
  first.settings.title = "Old title";
  first.settings.dest = "%TEMP%\\photos";
  first.settings.run = "setup.exe";
  first.settings.runWait = true;
  first.settings.message = "Hello";
  first.versionInfo = {{"CompanyName", "Example"}, {"FileVersion", "1.2"}};
  first.administrator = true;
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), first), "");
  const std::string made = ziptest::readFile(exe);
  const std::string again = (folder / "again.exe").string();

  builder::ProgramOptions second;
  second.settings.title = "New title";
  second.versionInfo = {{"FileVersion", "2.0"}};
  std::string kept;
  // The icon is the engine's own: kept, but not the sender's to name.
  ASSERT_EQ(builder::KeepFromProgram(exe, second, kept, {engine()}), "");
  EXPECT_EQ(kept,
            "settings dest, run, message, run-wait; version strings OriginalFilename, CompanyName; "
            "its request for administrator rights");
  const builder::EngineImage used{reinterpret_cast<const unsigned char*>(made.data()), made.size()};
  ASSERT_EQ(builder::ConvertZip(zip, again, used, second), "");
  std::map<std::string, std::string> all = resourcesOf(again);
  settings::ProgramSettings expected = first.settings;
  expected.title = "New title";
  EXPECT_EQ(all.at("10/SETTINGS/0"), settings::FormatSettings(expected));
  std::vector<std::pair<std::string, std::string>> strings;
  ASSERT_EQ(ReadVersionStrings(all.at("16/1/1033"), strings), "");
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"OriginalFilename", "photos.exe"}, {"CompanyName", "Example"}, {"FileVersion", "2.0"}};
  EXPECT_EQ(strings, versions);
  EXPECT_EQ(builder::ManifestExecutionLevel(all.at("24/1/1033")), "requireAdministrator");
  EXPECT_EQ(all.at("14/100/1033"), resourcesOf(exe).at("14/100/1033"));

  builder::ProgramOptions cleared;
  cleared.clearSettings = true;
  ASSERT_EQ(builder::KeepFromProgram(exe, cleared, kept), "");
  EXPECT_EQ(kept, "the icon; the version information; its request for administrator rights");
  ASSERT_EQ(builder::KeepFromProgram(exe, cleared, kept, {engine()}), "");
  EXPECT_EQ(kept, "the version information; its request for administrator rights");
  EXPECT_TRUE(cleared.settings.empty());
  ASSERT_EQ(builder::ConvertZip(zip, again, used, cleared), "");
  EXPECT_EQ(resourcesOf(again).count("10/SETTINGS/0"), 0u);
  EXPECT_EQ(resourcesOf(again).at("16/1/1033"), resourcesOf(exe).at("16/1/1033"));
}

// What the engine itself carries is no sender's: a program made without
// options, or the bare engine, rebranded with a version string gets the one
// a fresh conversion gives, and nothing is said to be kept.
TEST_F(ProgramContentsTest, WhatTheEngineItselfCarriesIsNotTakenForTheSenders) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  ziptest::writeFile(folder / "engine.exe", program);
  const std::pair<std::string, std::vector<builder::EngineImage>> cases[] = {
      {exe, {engine()}}, {(folder / "engine.exe").string(), {}}};
  for (const auto& [path, own] : cases) {
    SCOPED_TRACE(path);
    builder::ProgramOptions options;
    options.versionInfo = {{"CompanyName", "New"}};
    std::string kept = "stale";
    ASSERT_EQ(builder::KeepFromProgram(path, options, kept, own), "");
    EXPECT_EQ(kept, "");
    const std::vector<std::pair<std::string, std::string>> given = {{"CompanyName", "New"}};
    EXPECT_EQ(options.versionInfo, given);
    EXPECT_TRUE(options.settings.empty());
  }
}

TEST_F(ProgramContentsTest, SettingsThatCannotBeTakenOverAreRefusedByName) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  // Settings of another version, written as the builder writes any bytes.
  RewriteResources(exe, exe, [](const TResourceSection&) {
    return std::vector<TOrder>{AddBytesOrder(TResourceid::Numeric(10), TResourceid::String(u"SETTINGS"), 0,
                                             "selvik-settings 9\ntitle=x\n", "test")};
  });
  builder::ProgramOptions options;
  std::string kept;
  const std::string refused = builder::KeepFromProgram(exe, options, kept);
  EXPECT_EQ(refused.rfind(exe + " carries settings that cannot be taken over (", 0), 0u) << refused;
  EXPECT_NE(refused.find("--clear-settings"), std::string::npos);
  options.clearSettings = true;
  EXPECT_EQ(builder::KeepFromProgram(exe, options, kept), "");
}

TEST(ConsoleArguments, ShowStandsAloneAndTheNewSwitchesAreRead) {
  struct Case {
    std::vector<std::string> arguments;
    builder::ConsoleArguments::Kind what;
    std::string fault;
  };
  const Case cases[] = {
      {{"--show", "p.exe"}, builder::ConsoleArguments::show, ""},
      {{"--show=p.exe"}, builder::ConsoleArguments::show, ""},
      {{"--show"}, builder::ConsoleArguments::usageError, "--show needs a program"},
      {{"--show", "p.exe", "a.zip"}, builder::ConsoleArguments::usageError,
       "--show takes one program and nothing else"},
      {{"--admin", "--show=p.exe"}, builder::ConsoleArguments::usageError,
       "--show takes one program and nothing else"},
      {{"--", "--show"}, builder::ConsoleArguments::convert, ""},
      {{"--admin=yes", "a.zip"}, builder::ConsoleArguments::usageError, "unknown option --admin=yes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"morvane"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const builder::ConsoleArguments parsed = builder::ParseConsoleArguments(arguments);
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(parsed.What, c.what);
    EXPECT_EQ(parsed.Fault, c.fault);
    if (c.what == builder::ConsoleArguments::show) {
      EXPECT_EQ(parsed.Program, "p.exe");
    }
  }
  const builder::ConsoleArguments parsed =
      builder::ParseConsoleArguments({"morvane", "--admin", "--clear-settings", "a.zip"});
  EXPECT_TRUE(parsed.Options.administrator);
  EXPECT_TRUE(parsed.Options.clearSettings);
  EXPECT_FALSE(parsed.Options.empty());
  ASSERT_EQ(builder::IneffectiveArguments(parsed).size(), 1u);
  EXPECT_EQ(builder::IneffectiveArguments(parsed)[0].rfind("--clear-settings changes nothing", 0), 0u);
  EXPECT_TRUE(builder::IneffectiveArguments(builder::ParseConsoleArguments(
                  {"morvane", "--clear-settings", "--engine-file", "p.exe", "a.zip"}))
                  .empty());
}

}  // namespace
