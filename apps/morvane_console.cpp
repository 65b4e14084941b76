// morvane on Linux: the builder's conversion for build pipelines. It carries
// the built engine programs and writes exactly their bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/conversion.h"
#include "rewriter/fatal_error.h"

extern "C" {
extern const unsigned char morvane_engine_x86[];
extern const unsigned char morvane_engine_x86_end[];
extern const unsigned char morvane_engine_x64[];
extern const unsigned char morvane_engine_x64_end[];
}

namespace {

const char usage[] =
    "usage: morvane [options] ZIP\n"
    "Turns ZIP into a self-extracting Windows program: the engine program is\n"
    "written beside ZIP, named after it with the extension .exe, and ZIP is\n"
    "inserted into it as its resource RCDATA 1.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT     write the program to OUT instead\n"
    "  --engine x86         the 32-bit engine, selvik.exe (the default)\n"
    "  --engine x64         the 64-bit engine, selvik64.exe\n"
    "  --engine-file FILE   any other Windows program with a resource section\n"
    "  -h, --help           this text\n"
    "  --version            the version\n";

void reportFatal(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\n", message.c_str());
  std::fflush(stderr);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\n", message.c_str());
  return 1;
}

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  unsigned char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) bytes.insert(bytes.end(), block, block + got);
  const bool ok = !std::ferror(stream);
  std::fclose(stream);
  if (!ok) why = "read error";
  return ok;
}

std::string forTerminal(std::string text) {
  std::string::size_type at;
  while ((at = text.find("\r\n")) != std::string::npos) text.replace(at, 2, "\n");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  SetFatalErrorReporter(reportFatal);
  std::string zip, output, engineName = "x86", engineFile;
  bool engineChosen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (argument == "-h" || argument == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (argument == "--version") {
      std::puts("morvane 1.0");
      return 0;
    } else if (argument == "-o" || argument == "--output") {
      if (!value(output) || output.empty()) return fail("option " + argument + " needs a file name");
    } else if (argument == "--engine") {
      if (!value(engineName)) return fail("option --engine needs x86 or x64");
      if (engineName != "x86" && engineName != "x64") {
        return fail("unknown engine '" + engineName + "': use x86 or x64");
      }
      engineChosen = true;
    } else if (argument == "--engine-file") {
      if (!value(engineFile) || engineFile.empty()) return fail("option --engine-file needs a file name");
    } else if (argument == "--") {
      if (i + 1 < argc && zip.empty()) zip = argv[++i];
      if (i + 1 < argc) return fail("more than one zip file named");
    } else if (argument.size() > 1 && argument[0] == '-') {
      return fail("unknown option " + argument + " (morvane --help lists them)");
    } else if (zip.empty()) {
      zip = argument;
    } else {
      return fail("more than one zip file named: " + zip + ", " + argument);
    }
  }
  if (zip.empty()) return fail("no zip file named (morvane --help shows how)");
  if (engineChosen && !engineFile.empty()) return fail("--engine and --engine-file exclude each other");

  std::vector<unsigned char> other;
  builder::EngineImage engine;
  if (!engineFile.empty()) {
    std::string why;
    if (!readWhole(engineFile, other, why)) return fail("cannot read the engine file " + engineFile + ": " + why);
    engine = {other.data(), other.size()};
  } else if (engineName == "x64") {
    engine = {morvane_engine_x64, static_cast<std::size_t>(morvane_engine_x64_end - morvane_engine_x64)};
  } else {
    engine = {morvane_engine_x86, static_cast<std::size_t>(morvane_engine_x86_end - morvane_engine_x86)};
  }

  const std::string exe = output.empty() ? builder::OutputPathFor(zip) : output;
  const std::string failure = builder::ConvertZip(zip, exe, engine);
  if (!failure.empty()) return fail(failure);
  std::printf("%s\n", forTerminal(builder::SuccessText(exe)).c_str());
  return 0;
}
