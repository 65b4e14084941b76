// A long conversion's progress on a terminal, for the console builder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace builder {

// One line on `stream`, rewritten in place as the program is written: shown
// only once the conversion has lasted `delay` seconds, so that a short one
// leaves the terminal as it was, and only when `stream` is a terminal, so
// that a pipeline or a log gets nothing. finish() erases the line.
class TerminalProgress {
 public:
  // Seconds since some fixed point.
  using Clock = std::function<double()>;

  TerminalProgress(std::FILE* stream, bool isTerminal, std::string label, Clock clock, double delay = 1.0);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void update(std::uint64_t written, std::uint64_t expected);
  void finish();

 private:
  std::FILE* stream_;
  bool isTerminal_;
  std::string label_;
  Clock clock_;
  double start_;
  double delay_;
  bool shown_ = false;
  int lastPercent_ = -1;
};

}  // namespace builder
