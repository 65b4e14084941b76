#include "extractor/command_line.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/zip_archive.h"
#include "common/texts.h"
#include "common/utf8.h"
#include "extractor/pe_resource.h"
#include "platform/console.h"
#include "platform/mapped_file.h"
#include "platform/platform.h"
#include "platform/zone_identifier.h"

namespace {

// The program's name in its messages: its file name without folder or
// extension (a produced program speaks as "backup", the console engine as
// "selvik"), as safe on a terminal as the names it prints: a download may be
// named to look like something else.
std::string programNameOf(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "";
  const std::size_t folderEnd = name.find_last_of("\\/:");
  if (folderEnd != std::string::npos) name.erase(0, folderEnd + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "selvik" : utf8::forTerminal(name);
}

// The help speaks to whoever holds the program: on Windows a program made
// by morvane, which carries its archive; on Linux the console engine, which
// is given one. In its texts '@' stands for the program's name and '#' for
// the archive switch where one is needed: one loop fills them in, where
// each concatenation written out would cost the engine code.
std::string helpText(const std::string& program, bool ownArchive) {
  using texts::get;
  const char* const pieces[] = {
      get(ownArchive ? texts::helpIntroOwn : texts::helpIntroGiven),
      get(texts::helpUsage),
      get(ownArchive ? texts::helpArchiveOwn : texts::helpArchiveGiven),
      get(texts::helpNames),
      get(texts::helpStatus),
      get(ownArchive ? texts::helpWindowOwn : texts::empty),
  };
  std::string text;
  for (const char* piece : pieces) {
    for (; *piece != '\0'; ++piece) {
      if (*piece == '@') {
        text += program;
      } else if (*piece == '#') {
        if (!ownArchive) text += "--archive FILE ";
      } else {
        text += *piece;
      }
    }
  }
  return text;
}

// The message texts hold "\n\r" pairs meant for a Windows message box; what
// else they hold (entry names among it) reaches the terminal escaped.
std::string forConsole(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    out.push_back(text[i]);
  }
  return utf8::forTerminal(out, true);
}

struct Options {
  char action = 0;  // 'l', 't' or 'x'
  std::string archive;
  bool archiveGiven = false;
  std::string destination;
  bool withoutFolders = false;
  bool runAfter = false;
  unsigned codePage = 0;
  Existing existing = Existing::ask;
  std::vector<std::string> names;
  std::string password;
  bool passwordGiven = false;
  std::string passwordFile;
  bool help = false;
  bool version = false;
};

class Parser {
 public:
  Parser(int argc, char** argv, std::string program) : argc_(argc), argv_(argv), program_(std::move(program)) {}

  // False after a usage error has been reported.
  bool parse(Options& options) {
    bool policyGiven = false;
    bool optionsEnded = false;
    for (i_ = 1; i_ < argc_; ++i_) {
      const std::string argument = argv_[i_];
      if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
        // Windows' own help switch, taken as the first argument only: later
        // it may be an entry's name.
        if (argument == "/?" && i_ == 1) {
          options.help = true;
        } else if (options.action == 'x' || (options.action == 0 && optionsEnded)) {
          options.names.push_back(argument);
        } else {
          std::string fault = texts::get(texts::unexpectedArgument);
          fault += argument;
          fault += options.action == 0 ? texts::get(texts::namesFollowX) : "'";
          return error(fault);
        }
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        options.help = true;
      } else if (argument == "--version") {
        options.version = true;
      } else if (argument == "-l" || argument == "-t" || argument == "-x") {
        if (options.action != 0 && options.action != argument[1]) return error(texts::get(texts::oneAction));
        options.action = argument[1];
      } else if (argument == "--archive" || argument.compare(0, 10, "--archive=") == 0) {
        if (!value(argument, "--archive", options.archive)) return error(texts::get(texts::archiveNeedsFile));
        options.archiveGiven = true;
      } else if (argument.compare(0, 2, "-o") == 0 || argument == "--output" ||
                 argument.compare(0, 9, "--output=") == 0) {
        const bool ok = argument.compare(0, 2, "--") == 0 ? value(argument, "--output", options.destination)
                        : argument.size() > 2             ? (options.destination = argument.substr(2), true)
                                                          : next(options.destination);
        if (!ok || options.destination.empty()) return error(texts::get(texts::outputNeedsFolder));
      } else if (argument.compare(0, 10, "--codepage") == 0 && (argument.size() == 10 || argument[10] == '=')) {
        std::string number;
        value(argument, "--codepage", number);
        options.codePage = readableCodePage(number);
        if (options.codePage == 0) return error(texts::get(texts::unknownCodePage));
      } else if (argument == "-p") {
        // An empty password is a password.
        if (!next(options.password)) return error(texts::get(texts::passwordMissing));
        options.passwordGiven = true;
      } else if (argument.compare(0, 15, "--password-file") == 0 && (argument.size() == 15 || argument[15] == '=')) {
        // Read once the switches are known: it comes before -p.
        if (!value(argument, "--password-file", options.passwordFile)) return error(texts::get(texts::passwordFileNeeded));
        options.passwordGiven = true;
      } else if (argument == "-e") {
        options.withoutFolders = true;
      } else if (argument == "--run-after") {
        options.runAfter = true;
      } else if (argument == "-y" || argument == "-n") {
        const Existing existing = argument == "-y" ? Existing::replace : Existing::keep;
        if (policyGiven && options.existing != existing) return error(texts::get(texts::onePolicy));
        policyGiven = true;
        options.existing = existing;
      } else {
        std::string fault = texts::get(texts::unknownSwitch);
        fault += argument;
        fault += '\'';
        return error(fault);
      }
    }
    if (options.help || options.version) return true;
    if (options.action == 0) return error(texts::get(texts::sayWhatToDo));
    if (options.action != 'x' && !options.names.empty()) return error(texts::get(texts::namesOnlyWithX));
    if (options.runAfter && (options.action != 'x' || !options.names.empty())) {
      return error(texts::get(texts::runAfterNeedsX));
    }
    return true;
  }

  bool error(const std::string& fault) {
    std::fprintf(stderr, texts::get(texts::seeHelpFormat), program_.c_str(), fault.c_str(), program_.c_str());
    return false;
  }

 private:
  // The value of a long option: after '=' in the same argument, or the next
  // argument.
  bool value(const std::string& argument, const char* name, std::string& into) {
    const std::size_t length = std::strlen(name);
    if (argument.size() > length && argument[length] == '=') {
      into = argument.substr(length + 1);
      return !into.empty();
    }
    return next(into) && !into.empty();
  }
  bool next(std::string& into) {
    if (i_ + 1 >= argc_) return false;
    into = argv_[++i_];
    return true;
  }

  int argc_;
  char** argv_;
  std::string program_;
  int i_ = 1;
};

// Finds the archive in a file given on the command line, mapped for the
// length of the run.
class FileArchive {
 public:
  FileArchive(std::string path, std::string program) : path_(std::move(path)), program_(std::move(program)) {}

  platform::EmbeddedArchive locate(const void*& bytes, std::uint32_t& size) {
    if (!mapped_) {
      errno = 0;
      if (!file_.open(path_)) {
        std::fprintf(stderr, texts::get(texts::cannotReadFormat), program_.c_str(), path_.c_str(),
                     errno != 0 ? std::strerror(errno) : texts::get(texts::notRegularFile));
        return platform::EmbeddedArchive::cannotLoad;
      }
      mapped_ = true;
    }
    const std::uint8_t* data = file_.data();
    std::uint32_t length = file_.size();
    if (looksLikeProgram(data, length)) {
      const std::uint8_t* resource;
      std::uint32_t resourceSize;
      if (!findRcdata1(data, length, resource, resourceSize)) {
        return platform::EmbeddedArchive::notIncluded;
      }
      data = resource;
      length = resourceSize;
    }
    bytes = data;
    size = length;
    return platform::EmbeddedArchive::found;
  }

  platform::MappedFile& mapped() { return file_; }

 private:
  std::string path_;
  std::string program_;
  platform::MappedFile file_;
  bool mapped_ = false;
};

// The first line of the file at `path`, without its line end; false when
// the file cannot be read.
bool readPasswordFile(const std::string& path, std::string& password) {
  platform::MappedFile file;
  if (!file.open(path)) return false;
  const char* const text = reinterpret_cast<const char*>(file.data());
  std::uint32_t length = 0;
  while (length < file.size() && text[length] != '\n') ++length;
  if (length > 0 && text[length - 1] == '\r') --length;
  password.assign(text, length);
  return true;
}

// "backup: 日本/x.txt: Failure unzipping file: path too long": the
// program, the entry, the message and why.
void printOutcome(const std::string& program, const EntryOutcome& outcome) {
  std::string line = program;
  line += ": ";
  if (!outcome.entryName.empty()) {
    line += utf8::forTerminal(outcome.entryName);
    line += ": ";
  }
  line += utf8::forTerminal(outcome.text);
  if (outcome.why != failure::Reason::none) {
    line += ": ";
    line += failure::text(outcome.why);
  }
  line += "\n";
  platform::writeText(stderr, line);
}

// The archive's rows as the window's list view shows them, read whole
// before anything is printed: the listing's messages come first, as in the
// window. False when the archive cannot be listed.
bool listRows(EngineCommands& commands, ui::TListView& rows, ListingTotals& totals) {
  const std::string dateSeparator = "/", timeSeparator = ":";
  return commands.list([&](const TZipItem& item) { rows.Add(listingRow(item, dateSeparator, timeSeparator)); },
                       totals);
}

// `text` right-aligned in `width` columns.
void appendAligned(std::string& line, const std::string& text, std::size_t width) {
  if (text.size() < width) line.resize(line.size() + width - text.size(), ' ');
  line += text;
}

// Lines with names go through platform::writeText, so that the names reach
// a Windows console window whole; they are put together here rather than by
// a printf of the run-time, whose formatting into a buffer msvcrt lacks and
// the engine would carry.
void printListing(const ui::TListView& rows, const ListingTotals& totals) {
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    const ui::TListItem& item = rows.Item(row);
    std::string line;
    appendAligned(line, item.SubItems[0], 10);
    line += ' ';
    appendAligned(line, item.SubItems[1], 10);
    line += "  ";
    line += item.SubItems[2];
    line += "  ";
    line += utf8::forTerminal(item.Caption);
    line += '\n';
    platform::writeText(stdout, line);
  }
  std::fprintf(stdout, "%s\n", totalsText(totals).c_str());
}

// The names asked for that the rows hold, in the archive's order; the
// others are said and count as failed entries.
void selectNames(EngineCommands& commands, const std::string& program, const ui::TListView& rows,
                 const std::vector<std::string>& wanted, std::vector<std::string>& names) {
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    const std::string& entry = rows.Item(row).Caption;
    for (const std::string& name : wanted) {
      if (name != entry) continue;
      names.push_back(entry);
      break;
    }
  }
  for (const std::string& name : wanted) {
    bool listed = false;
    for (const std::string& entry : names) listed = listed || entry == name;
    if (listed) continue;
    std::string line = program;
    line += ": ";
    line += utf8::forTerminal(name);
    line += texts::get(texts::notInArchive);
    platform::writeText(stderr, line);
    commands.entryFailed = true;
  }
}

}  // namespace

ui::Answer ConsoleApplication::Confirm(const std::string& text) {
  std::fprintf(output_, texts::get(texts::askFormat), programName.c_str(), forConsole(text).c_str());
  std::fflush(output_);
  char line[64];
  if (input_ == nullptr || std::fgets(line, sizeof line, input_) == nullptr) {
    // Nobody to answer: the default holds, and the run must not pass for
    // one that did all it was asked.
    std::fputs(texts::get(texts::noAnswerKept), output_);
    unanswered += 1;
    return ui::Answer::no;
  }
  return line[0] == 'y' || line[0] == 'Y' ? ui::Answer::yes : ui::Answer::no;
}

void ConsoleApplication::Information(const std::string& text) {
  std::fprintf(output_, "%s: %s\n", programName.c_str(), forConsole(text).c_str());
}

int runSelvikCommandLine(int argc, char** argv, ConsoleApplication& application,
                         ArchiveLocator ownArchive, const std::string& programPath, ResourceFinder ownResources) {
  const std::string program = programNameOf(argc > 0 ? argv[0] : nullptr);
  application.programName = program;
  Options options;
  Parser parser(argc, argv, program);
  if (!parser.parse(options)) return exitUsage;
  if (options.help) {
    std::fputs(helpText(program, static_cast<bool>(ownArchive)).c_str(), stdout);
    return exitSuccess;
  }
  if (options.version) {
    if (program == "selvik") {
      std::fputs(texts::get(texts::version), stdout);
    } else {
      std::fprintf(stdout, texts::get(texts::versionOfFormat), program.c_str());
    }
    return exitSuccess;
  }
  std::unique_ptr<FileArchive> file;
  ArchiveLocator locator = ownArchive;
  if (options.archiveGiven) {
    file.reset(new FileArchive(options.archive, program));
    locator = [&file](const void*& bytes, std::uint32_t& size) { return file->locate(bytes, size); };
  } else if (!locator) {
    parser.error(texts::get(texts::archiveRequired));
    return exitUsage;
  }

  EngineCommands commands(application, programPath, locator);
  if (!options.passwordFile.empty() && !readPasswordFile(options.passwordFile, options.password)) {
    std::fprintf(stderr, texts::get(texts::cannotReadPasswordFormat), program.c_str(), options.passwordFile.c_str());
    return exitUsage;
  }
  commands.PasswordGiven = options.passwordGiven;
  commands.Password = options.password;
  commands.OnOutcome = [&program](const EntryOutcome& outcome) { printOutcome(program, outcome); };
  if (!options.archiveGiven) commands.CarriedResource = ownResources;
  if (file) commands.ArchiveFile = &file->mapped();
  // -o before the settings' destination, which comes before the current
  // folder.
  ExtractionRequest request;
  commands.start(request.destination);
  // The switch comes before the code page the settings name.
  if (options.codePage != 0) platform::chooseNameCodePage(options.codePage);
  // Another program's archive, or a zip, carries the zone of its own file.
  if (file) commands.Zone = platform::readZoneIdentifier(options.archive);
  if (!options.destination.empty()) request.destination = options.destination;
  request.withFolders = !options.withoutFolders;
  request.existing = options.existing;
  if (options.runAfter && commands.Settings.run.empty()) {
    std::fprintf(stderr, texts::get(texts::nothingToRunFormat), program.c_str());
  }

  ui::TListView rows;
  ListingTotals totals;
  switch (options.action) {
    case 'l':
      if (listRows(commands, rows, totals)) printListing(rows, totals);
      break;
    case 't':
      commands.test();
      if (!commands.archiveFailed && !commands.entryFailed) {
        std::fprintf(stdout, texts::get(texts::testedIntact));
      }
      break;
    default:
      request.everyEntry = options.names.empty();
      if (!request.everyEntry) {
        if (!listRows(commands, rows, totals)) break;
        selectNames(commands, program, rows, options.names, request.names);
      }
      {
        const bool runs = request.everyEntry && options.runAfter && !commands.Settings.run.empty();
        if (runs && !commands.prepareRunDestination(request.destination)) break;
        if (commands.extract(request) && runs) commands.runAfter(request.destination);
      }
      break;
  }
  if (application.unanswered > 0 && !commands.archiveFailed) {
    std::fprintf(stderr, texts::get(texts::keptUnansweredFormat),
                 program.c_str(), application.unanswered, application.unanswered == 1 ? " was" : "s were");
  }
  return exitStatusOf(commands, application.unanswered);
}

int exitStatusOf(const EngineCommands& commands, unsigned unanswered) {
  if (commands.archiveFailed) return exitArchiveFailed;
  if (commands.Cancelled) return exitCancelled;
  if (unanswered > 0 || commands.entryFailed || commands.runFailed) return exitEntryFailed;
  if (commands.ran && commands.Settings.runWait) return static_cast<int>(commands.runExitStatus);
  return exitSuccess;
}

int extractSilently(EngineCommands& commands, const std::string& destination) {
  // A destination the sender named but this system cannot give is not
  // replaced by the current folder.
  if (destination.empty()) {
    if (commands.settingsProblem.empty()) commands.say(texts::get(texts::silentWithoutDestination));
    return exitArchiveFailed;
  }
  ExtractionRequest request;
  request.destination = destination;
  request.existing = Existing::replace;
  request.everyEntry = true;
  const bool runs = !commands.Settings.run.empty();
  if (runs && !commands.prepareRunDestination(request.destination)) return exitStatusOf(commands, 0);
  if (commands.extract(request) && runs) commands.runAfter(request.destination);
  return exitStatusOf(commands, 0);
}
