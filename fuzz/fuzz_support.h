// What both fuzz targets share: findings let through by tag, and the report
// of a broken promise before the target stops.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// Findings already reported can be let through while they wait for a fix,
// so that a long run keeps looking for new ones: SELVIK_FUZZ_TOLERATE holds
// their tags, separated by commas.
inline bool tolerated(const char* tag) {
  const char* list = std::getenv("SELVIK_FUZZ_TOLERATE");
  if (list == nullptr) return false;
  const std::string padded = "," + std::string(list) + ",";
  return padded.find("," + std::string(tag) + ",") != std::string::npos;
}

// "TARGET: message" and a line end on standard error, flushed.
inline void report(const char* target, const char* format, std::va_list args) {
  std::fprintf(stderr, "%s: ", target);
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

}  // namespace fuzz_support
