// The options a sender gives the produced program, as the builder writes
// them: the program's resources after one conversion, and the refusals that
// come before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "builder/conversion.h"
#include "rewriter/exe_image.h"
#include "rewriter/icon_file.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// An engine with what the real one holds around its icon: two icon groups,
// the first (the program's) over three images, the second over one, a
// version resource and a manifest.
std::vector<petest::Resource> engineResources() {
  return {{petest::number(3), petest::number(1), 1033, 0, std::string(40, '1')},
          {petest::number(3), petest::number(2), 1033, 0, std::string(41, '2')},
          {petest::number(3), petest::number(3), 1033, 0, std::string(42, '3')},
          {petest::number(3), petest::number(4), 1033, 0, std::string(43, '4')},
          {petest::number(14), petest::number(100), 1033, 0, std::string("\0\0\1\0\3\0", 6) +
               std::string("\x10\x10\0\0\1\0\x20\0\x28\0\0\0\1\0", 14) +
               std::string("\x20\x20\0\0\1\0\x20\0\x29\0\0\0\2\0", 14) +
               std::string("\x30\x30\0\0\1\0\x20\0\x2A\0\0\0\3\0", 14)},
          {petest::number(14), petest::number(101), 1033, 0, std::string("\0\0\1\0\1\0", 6) +
               std::string("\x10\x10\0\0\1\0\x20\0\x2B\0\0\0\4\0", 14)},
          {petest::number(16), petest::number(1), 1033, 0, std::string(92, 'v')},
          {petest::number(24), petest::number(1), 1033, 0, "<manifest/>"}};
}

class ProgramOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = (folder / "backup.zip").string();
    exe = (folder / "backup.exe").string();
    ziptest::writeFile(zip, ziptest::ZipBuilder()
                                .add("setup/install.cmd", "echo installed")
                                .add("readme.txt", "read me")
                                .build()
                                .bytes);
    petest::Image image = petest::typicalImage(engineResources());
    image.checksum = 1;
    program = petest::build(image);
  }
  builder::EngineImage engine() const {
    return {reinterpret_cast<const unsigned char*>(program.data()), program.size()};
  }

  // Every resource of the program written, by "type/id/language"; string
  // ids as their ASCII text.
  std::map<std::string, std::string> resourcesWritten() const {
    TExeImage image(TSad(exe, 0), static_cast<std::uint32_t>(fs::file_size(exe)));
    image.Unpack();
    image.ResourceSection->Unpack();
    std::map<std::string, std::string> all;
    TSadReader reader;
    auto name = [](const TResourceid& id) {
      return id.HasText() ? std::string(id.Text.begin(), id.Text.end()) : std::to_string(id.Number);
    };
    for (const TResource& r : image.ResourceSection->Resources) {
      std::string bytes(r.Size, '\0');
      if (r.Size != 0) reader.Read(&bytes[0], r.Source, r.Size);
      all[name(r.Type) + "/" + name(r.Id) + "/" + std::to_string(r.Language)] = bytes;
    }
    return all;
  }

  ziptest::ScratchFolder folder{"program-options-test"};
  std::string zip, exe, program;
};

// A one-image .ico file around `image`.
std::string iconFile(const std::string& image) {
  std::string file = std::string("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0", 14) + std::string(8, '\0') + image;
  ziptest::put32(file, 14, static_cast<std::uint32_t>(image.size()));
  ziptest::put32(file, 18, 22);
  return file;
}

TEST_F(ProgramOptionsTest, WithoutOptionsTheProgramIsTheBytesTheBuilderAlwaysWrote) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  const std::string made = ziptest::readFile(exe);
  // Recorded from the builder before it took any option.
  EXPECT_EQ(made.size(), 3584u);
  EXPECT_EQ(ziptest::crcOf(made), 1267554838u);
}

TEST_F(ProgramOptionsTest, WithAnEmptyOptionSetTheProgramIsTheSameAsWithout) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  const std::string without = ziptest::readFile(exe);
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), builder::ProgramOptions()), "");
  EXPECT_EQ(ziptest::readFile(exe), without);
}

TEST_F(ProgramOptionsTest, EveryOptionIsWrittenInOneConversion) {
  const std::string image = std::string("\x28\0\0\0", 4) + std::string(60, 'i');
  ziptest::writeFile(folder / "brand.ico", iconFile(image));
  ziptest::writeFile(folder / "fr.lng", "[String]\n9= existe d\xC3\xA9j\xC3\xA0.\n");
  builder::ProgramOptions options;
  options.settings.title = "Holiday photos";
  options.settings.dest = "%TEMP%\\%NAME%";
  options.settings.run = "\"Setup\\Install.cmd\" /quiet";
  options.settings.runWait = true;
  options.settings.silent = settings::Silent::quiet;
  options.iconPath = (folder / "brand.ico").string();
  options.versionInfo = {{"CompanyName", "Selvik Ltd"}, {"FileVersion", "2.1"}};
  options.languagePath = (folder / "fr.lng").string();
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), options), "");

  std::map<std::string, std::string> all = resourcesWritten();
  EXPECT_EQ(all["10/1/0"], ziptest::readFile(zip));
  EXPECT_EQ(all["10/SETTINGS/0"], settings::FormatSettings(options.settings));
  EXPECT_EQ(all["10/LANGUAGE/0"], ziptest::readFile(folder / "fr.lng"));
  // Group 100 now lists the one new image, under the first id group 101's
  // image 4 leaves free; images 2 and 3 are gone.
  IconFile icon;
  ASSERT_EQ(ParseIconFile(iconFile(image), icon), "");
  EXPECT_EQ(all["14/100/1033"], IconGroupBytes(icon, {1}));
  EXPECT_EQ(all["3/1/1033"], image);
  EXPECT_EQ(all.count("3/2/1033") + all.count("3/3/1033"), 0u);
  EXPECT_EQ(all["3/4/1033"], std::string(43, '4'));
  EXPECT_EQ(all["14/101/1033"], engineResources()[5].bytes);
  // The version resource is replaced and names the program's own file.
  const std::string version = all["16/1/1033"];
  EXPECT_NE(version, std::string(92, 'v'));
  auto utf16 = [](const std::string& text) {
    std::string units;
    for (char c : text) units += std::string(1, c) + '\0';
    return units;
  };
  EXPECT_NE(version.find(utf16("OriginalFilename")), std::string::npos);
  EXPECT_NE(version.find(utf16("backup.exe")), std::string::npos);
  EXPECT_NE(version.find(utf16("Selvik Ltd")), std::string::npos);
  EXPECT_EQ(all["24/1/1033"], "<manifest/>");
  EXPECT_EQ(all.size(), 9u);
}

// Each refusal comes before anything is written: the program made earlier
// stays as it was and nothing else is left.
TEST_F(ProgramOptionsTest, OptionsThatCannotBeWrittenAreRefusedBeforeAnythingIsWritten) {
  ziptest::writeFile(folder / "cursor.cur", std::string("\0\0\2\0\1\0", 6) + std::string(40, '\0'));
  ziptest::writeFile(folder / "empty.lng", "");
  ziptest::writeFile(folder / "utf16.lng", std::string("[\0S\0]\0", 6));
  const std::string cursor = (folder / "cursor.cur").string();
  struct Case {
    std::function<void(builder::ProgramOptions&)> set;
    std::string message;
  } cases[] = {
      {[](auto& o) { o.settings.silent = settings::Silent::progress; },
       "The settings cannot be written: silent mode needs a destination."},
      {[](auto& o) { o.settings.run = "setup.cmd"; }, "The run command's program 'setup.cmd' is not a file of the zip."},
      {[](auto& o) { o.settings.run = "setup"; }, "The run command's program 'setup' is not a file of the zip."},
      {[](auto& o) { o.settings.run = "..\\readme.txt"; },
       "The settings cannot be written: the run command must name a program inside the destination."},
      {[](auto& o) { o.settings.run = "C:\\readme.txt"; },
       "The settings cannot be written: the run command must name a program inside the destination."},
      {[&](auto& o) { o.iconPath = cursor; }, cursor + " is not a valid .ico file: it is a cursor file, not an icon file."},
      {[&](auto& o) { o.iconPath = zip; }, zip + " is not a valid .ico file: it does not start as an icon file does."},
      {[&](auto& o) { o.iconPath = (folder / "missing.ico").string(); },
       "Cannot read the icon file " + (folder / "missing.ico").string() + ": No such file or directory"},
      {[](auto& o) { o.versionInfo = {{"Vendor", "x"}}; },
       "The version information cannot be written: unknown version key 'Vendor'."},
      {[&](auto& o) { o.languagePath = (folder / "empty.lng").string(); },
       "The language file " + (folder / "empty.lng").string() + " is empty."},
      {[&](auto& o) { o.languagePath = (folder / "utf16.lng").string(); },
       (folder / "utf16.lng").string() +
           " is not a language file: it holds zero bytes, which a text the engine reads never does."},
  };
  ziptest::writeFile(exe, "the program made yesterday");
  for (const Case& c : cases) {
    builder::ProgramOptions options;
    c.set(options);
    EXPECT_EQ(builder::ConvertZip(zip, exe, engine(), options), c.message);
    EXPECT_EQ(ziptest::readFile(exe), "the program made yesterday");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.path().extension() != ".lng";
    EXPECT_EQ(files, 3u) << c.message;  // the zip, the program, cursor.cur, and nothing else
  }
}

TEST_F(ProgramOptionsTest, TheRunCommandFindsItsProgramWhateverTheCaseAndSeparator) {
  for (const char* run : {"setup/install.cmd", "SETUP\\INSTALL.CMD /q", "\"setup\\install.cmd\""}) {
    builder::ProgramOptions options;
    options.settings.run = run;
    EXPECT_EQ(builder::ConvertZip(zip, exe, engine(), options), "") << run;
  }
}

TEST_F(ProgramOptionsTest, OptionsTheProgramWouldNeverUseAreWarnedOfAndStillWritten) {
  struct Case {
    const char* what;
    settings::Silent silent;
    const char* title;
    const char* message;
    std::vector<std::string> warned;  // the start of each warning
  };
  const std::string message = "the message is never shown", title = "the title is never shown";
  const Case cases[] = {
      {"message, window", settings::Silent::off, "T", "Hello", {}},
      {"message, silent", settings::Silent::progress, "T", "Hello", {message}},
      {"message and title, quiet", settings::Silent::quiet, "T", "Hello", {message, title}},
      {"title, quiet", settings::Silent::quiet, "T", "", {title}},
      {"nothing unused, quiet", settings::Silent::quiet, "", "", {}},
  };
  for (const Case& c : cases) {
    builder::ProgramOptions options;
    options.settings.silent = c.silent;
    options.settings.dest = "%TEMP%\\out";
    options.settings.title = c.title;
    options.settings.message = c.message;
    std::vector<std::string> warnings;
    ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), options, &warnings), "") << c.what;
    ASSERT_EQ(warnings.size(), c.warned.size()) << c.what;
    for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].rfind(c.warned[i], 0), 0u) << warnings[i];
    EXPECT_NE(resourcesWritten().count("10/SETTINGS/0"), 0u) << c.what;
  }
}

TEST(MessageLineBreaks, BackslashNIsALineBreakAndOtherBackslashesStay) {
  const std::pair<const char*, const char*> cases[] = {
      {"Line one\\nLine two", "Line one\nLine two"},
      {"C:\\temp\\new\\\\nfolder", "C:\\temp\new\\nfolder"},
      {"\\\\server\\share", "\\server\\share"},
      {"ends with \\", "ends with \\"},
      {"\\n", "\n"},
  };
  for (const auto& [typed, meant] : cases) EXPECT_EQ(builder::MessageLineBreaks(typed), meant) << typed;
}

// Names stored without the UTF-8 flag that nothing in the zip decodes are
// read in each recipient's OEM code page: the sender is warned, unless a
// code page was named, and the zip is checked as the program will read it.
TEST_F(ProgramOptionsTest, NamesOnlyACodePageDecodesAreWarnedOfUntilOneIsNamed) {
  constexpr std::uint16_t unix = 0x031E, fat = 0x0014;
  const std::string report866 = "\x8E\xE2\xE7\xA5\xE2.txt";  // Отчет.txt
  const std::string report = "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt";
  auto entry = [](const std::string& name, std::uint16_t madeBy, std::uint16_t flags, const std::string& extra) {
    ziptest::Entry made = ziptest::fileEntry(name, "x");
    made.versionMadeBy = madeBy;
    made.flags = flags;
    made.centralExtra = extra;
    return made;
  };
  auto unicodePath = [](const std::string& stored, const std::string& name, bool goodCrc) {
    std::string data = std::string(1, '\1') + std::string(4, '\0') + name;
    ziptest::put32(data, 1, goodCrc ? ziptest::crcOf(stored) : 0x12345678);
    return ziptest::extraBlock(0x7075, data);
  };
  struct Case {
    const char* what;
    ziptest::Entry entry;
    const char* codePage;
    bool warned;
  };
  const Case cases[] = {
      {"legacy name, no code page", entry(report866, fat, 0, ""), "", true},
      {"legacy name, its code page named", entry(report866, fat, 0, ""), "866", false},
      {"legacy name, another code page named", entry(report866, fat, 0, ""), "1251", false},
      {"utf-8 from unix", entry(report, unix, 0, ""), "", false},
      {"legacy bytes from unix", entry(report866, unix, 0, ""), "", true},
      {"unicode path", entry(report866, fat, 0, unicodePath(report866, report, true)), "", false},
      {"unicode path of another name", entry(report866, fat, 0, unicodePath(report866, report, false)), "", true},
      {"flagged", entry(report, fat, 0x0800, ""), "", false},
      {"ascii", entry("plain.txt", fat, 0, ""), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ziptest::writeFile(zip, ziptest::ZipBuilder().add(c.entry).add("b.txt", "y").build().bytes);
    builder::ProgramOptions options;
    options.settings.codePage = c.codePage;
    std::vector<std::string> warnings;
    ASSERT_EQ(builder::ConvertZip(zip, exe, engine(), options, &warnings), "");
    const std::string said = warnings.empty() ? std::string() : warnings[0];
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << said;
    if (c.warned) {
      EXPECT_NE(said.find(zip + ": 1 of its names"), std::string::npos) << said;
      EXPECT_NE(said.find("OEM code page of the machine it runs on"), std::string::npos) << said;
      EXPECT_NE(said.find("--codepage"), std::string::npos) << said;
    }
    EXPECT_EQ(resourcesWritten().count("10/SETTINGS/0"), *c.codePage != 0 ? 1u : 0u);
  }
}

// The program's file named by the run command must be found under the name
// the code page gives it.
TEST_F(ProgramOptionsTest, TheRunCommandNamesTheProgramAsTheCodePageReadsIt) {
  ziptest::Entry setup = ziptest::fileEntry("\x8E\xE2\xE7\xA5\xE2.exe", "MZ");  // Отчет.exe in 866
  setup.versionMadeBy = 0x0014;
  ziptest::writeFile(zip, ziptest::ZipBuilder().add(setup).build().bytes);
  builder::ProgramOptions options;
  options.settings.run = "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.exe";
  EXPECT_NE(builder::ConvertZip(zip, exe, engine(), options), "");
  options.settings.codePage = "866";
  EXPECT_EQ(builder::ConvertZip(zip, exe, engine(), options), "");
  EXPECT_NE(resourcesWritten()["10/SETTINGS/0"].find("codepage=866\n"), std::string::npos);
}

}  // namespace
