#include "builder/terminal_progress.h"

#include <utility>

namespace builder {

TerminalProgress::TerminalProgress(std::FILE* stream, bool isTerminal, std::string label, Clock clock, double delay)
    : stream_(stream), isTerminal_(isTerminal), label_(std::move(label)), clock_(std::move(clock)), delay_(delay) {
  start_ = clock_();
}

TerminalProgress::~TerminalProgress() { finish(); }

void TerminalProgress::update(std::uint64_t written, std::uint64_t expected) {
  if (!isTerminal_ || expected == 0) return;
  if (!shown_ && clock_() - start_ < delay_) return;
  // The options' few bytes are not in `expected`: never more than 100%.
  if (written > expected) written = expected;
  const int percent = static_cast<int>(written * 100 / expected);
  // A redraw per percent: enough to see it move, few enough writes.
  if (shown_ && percent == lastPercent_) return;
  constexpr std::uint64_t megabyte = 1u << 20;
  // Both rounded alike: the line at 100% reads "N of N MB".
  const auto megabytes = [](std::uint64_t bytes) {
    return static_cast<unsigned long long>((bytes + megabyte / 2) / megabyte);
  };
  std::fprintf(stream_, "\r%s: %3d%% (%llu of %llu MB)\033[K", label_.c_str(), percent, megabytes(written),
               megabytes(expected));
  std::fflush(stream_);
  shown_ = true;
  lastPercent_ = percent;
}

void TerminalProgress::finish() {
  if (!shown_) return;
  // Back to the start of an empty line: what is printed next (a warning, the
  // shell's prompt) is not mixed with the progress.
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  shown_ = false;
}

}  // namespace builder
