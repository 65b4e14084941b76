#include "extractor/command_line.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "extractor/pe_resource.h"
#include "platform/mapped_file.h"

namespace {

const char* const usageText =
    "usage: selvik [--archive FILE] -l\n"
    "       selvik [--archive FILE] -t\n"
    "       selvik [--archive FILE] -x [-o DIR] [-e] [-y | -n] [NAME...]\n"
    "\n"
    "  -l              list the entries and the totals\n"
    "  -t              read every entry and check its CRC-32, writing nothing\n"
    "  -x [NAME...]    extract all entries, or the named ones\n"
    "  -o DIR, -oDIR   destination folder (default: the current folder)\n"
    "  -e              extract without the stored folders\n"
    "  -y              overwrite existing files\n"
    "  -n              skip existing files (default: ask; no answer means No)\n"
    "  --archive FILE  the archive: RCDATA 1 of FILE when it is a Windows program,\n"
    "                  FILE itself otherwise\n"
    "  -h, --help      this text\n"
    "\n"
    "Exit status: 0 every entry succeeded, 1 some entry failed, 2 the archive is\n"
    "missing, unreadable or empty, 7 bad usage.\n";

// The message texts hold "\n\r" pairs meant for a Windows message box.
std::string forConsole(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    out.push_back(text[i]);
  }
  return out;
}

struct Options {
  char action = 0;  // 'l', 't' or 'x'
  std::string archive;
  bool archiveGiven = false;
  std::string destination;
  bool withoutFolders = false;
  int policy = 0;  // overwrite list item: 0 ask, 1 overwrite, 2 skip
  std::vector<std::string> names;
  bool help = false;
};

bool usageError(const char* message, const char* argument) {
  std::fprintf(stderr, "selvik: %s%s\n%s", message, argument, usageText);
  return false;
}

bool parse(int argc, char** argv, Options& options) {
  bool policyGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "-l" || argument == "-t" || argument == "-x") {
      if (options.action != 0) return usageError("only one of -l, -t and -x: ", argv[i]);
      options.action = argument[1];
    } else if (argument == "--archive") {
      if (++i == argc) return usageError("--archive needs a file", "");
      options.archive = argv[i];
      options.archiveGiven = true;
    } else if (argument.compare(0, 2, "-o") == 0) {
      if (argument.size() > 2) {
        options.destination = argument.substr(2);
      } else if (++i < argc) {
        options.destination = argv[i];
      } else {
        return usageError("-o needs a folder", "");
      }
    } else if (argument == "-e") {
      options.withoutFolders = true;
    } else if (argument == "-y" || argument == "-n") {
      if (policyGiven) return usageError("only one of -y and -n", "");
      policyGiven = true;
      options.policy = argument == "-y" ? 1 : 2;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usageError("unknown switch ", argv[i]);
    } else if (options.action == 'x') {
      options.names.push_back(argument);
    } else {
      return usageError("unexpected argument ", argv[i]);
    }
  }
  if (options.help) return true;
  if (options.action == 0) return usageError("say what to do: -l, -t or -x", "");
  return true;
}

// Finds the archive in a file given on the command line, mapped for the
// length of the run.
class FileArchive {
 public:
  explicit FileArchive(std::string path) : path_(std::move(path)) {}

  platform::EmbeddedArchive locate(const void*& bytes, std::uint32_t& size) {
    if (!mapped_) {
      errno = 0;
      if (!file_.open(path_)) {
        std::fprintf(stderr, "selvik: cannot read %s: %s\n", path_.c_str(),
                     errno != 0 ? std::strerror(errno) : "not a regular file under 4 GiB");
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

 private:
  std::string path_;
  platform::MappedFile file_;
  bool mapped_ = false;
};

void printListing(const Tunzip_f& form) {
  for (std::size_t row = 0; row < form.ListView1.Count(); ++row) {
    const ui::TListItem& item = form.ListView1.Item(row);
    std::printf("%10s %10s  %s  %s\n", item.SubItems[0].c_str(), item.SubItems[1].c_str(),
                item.SubItems[2].c_str(), item.Caption.c_str());
  }
  std::printf("%s\n", form.StatusBar1.Panels[1].Text.c_str());
}

}  // namespace

ui::Answer ConsoleApplication::Confirm(const std::string& text) {
  std::fprintf(output_, "%s [y/N] ", forConsole(text).c_str());
  std::fflush(output_);
  char line[64];
  if (input_ == nullptr || std::fgets(line, sizeof line, input_) == nullptr) {
    std::fputc('\n', output_);
    return ui::Answer::no;
  }
  return line[0] == 'y' || line[0] == 'Y' ? ui::Answer::yes : ui::Answer::no;
}

void ConsoleApplication::Information(const std::string& text) {
  std::fprintf(output_, "%s\n", forConsole(text).c_str());
}

int runSelvikCommandLine(int argc, char** argv, ui::TApplication& application,
                         ArchiveLocator ownArchive, const std::string& programPath) {
  Options options;
  if (!parse(argc, argv, options)) return exitUsage;
  if (options.help) {
    std::fputs(usageText, stdout);
    return exitSuccess;
  }
  std::unique_ptr<FileArchive> file;
  ArchiveLocator locator = ownArchive;
  if (options.archiveGiven) {
    file.reset(new FileArchive(options.archive));
    locator = [&file](const void*& bytes, std::uint32_t& size) { return file->locate(bytes, size); };
  } else if (!locator) {
    std::fprintf(stderr, "selvik: --archive FILE is required here\n%s", usageText);
    return exitUsage;
  }

  Tunzip_f form(application, programPath, locator);
  form.OnStatus = [](const std::string& text, const std::string& entryName) {
    if (entryName.empty()) {
      std::fprintf(stderr, "%s\n", forConsole(text).c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", entryName.c_str(), forConsole(text).c_str());
    }
  };
  form.FormCreate();
  form.Edit2.Text = options.destination;
  form.usedir.Checked = !options.withoutFolders;
  form.overwrite.ItemIndex = options.policy;

  switch (options.action) {
    case 'l':
      form.listArchive();
      if (!form.archiveFailed) printListing(form);
      break;
    case 't':
      form.testAll();
      if (!form.archiveFailed && !form.entryFailed) std::printf("No errors: every entry is intact.\n");
      break;
    default:
      if (options.names.empty()) {
        form.extrairetout1Click();
        break;
      }
      // The extract-selected command on the rows of those names. The
      // selection summaries it raises are the window's, not worth printing.
      form.listArchive();
      if (form.archiveFailed) break;
      auto onStatus = std::move(form.OnStatus);
      form.OnStatus = nullptr;
      for (const std::string& name : options.names) {
        bool listed = false;
        for (std::size_t row = 0; row < form.ListView1.Count(); ++row) {
          if (form.ListView1.Item(row).Caption == name) {
            form.ListView1.SetSelected(row, true);
            listed = true;
          }
        }
        if (!listed) {
          std::fprintf(stderr, "%s: not in the archive\n", name.c_str());
          form.entryFailed = true;
        }
      }
      form.OnStatus = std::move(onStatus);
      form.extraire1Click();
      break;
  }
  if (form.archiveFailed) return exitArchiveFailed;
  return form.entryFailed ? exitEntryFailed : exitSuccess;
}
