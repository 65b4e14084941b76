// selvik on Linux: the engine's commands behind a console, on a program made
// by morvane or on a plain zip file (--archive FILE).
#include <cstdio>

#include "extractor/command_line.h"
#include "platform/engine_services.h"

int main(int argc, char** argv) {
  ConsoleApplication application(stdin, stderr);
  return runSelvikCommandLine(argc, argv, application, nullptr, platform::programPath());
}
