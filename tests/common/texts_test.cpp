#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/failure_reason.h"
#include "common/texts.h"

namespace {

using failure::Reason;

// The reasons are found by walking the unpacked texts in the order of
// Reason: a text added, dropped or moved in one place only shows here.
TEST(FailureReasonText, EachReasonFindsItsOwnText) {
  const struct {
    Reason reason;
    const char* text;
  } cases[] = {
      {Reason::none, ""},
      {Reason::zeroByteInName, "unsafe name (zero byte)"},
      {Reason::parentStep, "unsafe name (parent folder step)"},
      {Reason::pathTooLong, "path too long"},
      {Reason::diskFull, "disk full"},
      {Reason::crcMismatch, "CRC mismatch"},
      {Reason::passwordNeeded, "encrypted: a password is needed"},
      {Reason::authenticationFailed, "authentication failed (data altered)"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(failure::text(c.reason), c.text) << static_cast<int>(c.reason);
  }
}

TEST(FailureReasonText, ValueBeyondTheLastReasonIsEmpty) {
  const int last = static_cast<int>(Reason::authenticationFailed);
  EXPECT_STREQ(failure::text(static_cast<Reason>(last + 1)), "");
  EXPECT_STREQ(failure::text(static_cast<Reason>(last + 40)), "");
}

// The block is unpacked before main: a table of texts keeps its zero bytes
// and its escapes, and a text whose last line end is left out has none.
TEST(PackedTexts, KeepTablesEscapesAndLineEnds) {
  const char* defaults = texts::get(texts::messageDefaults);
  std::size_t count = 0;
  const char* overwrite = nullptr;
  for (const char* text = defaults; count < texts::messageDefaultsCount; text += std::strlen(text) + 1, ++count) {
    if (std::strstr(text, "already exist") != nullptr) overwrite = text;
  }
  ASSERT_NE(overwrite, nullptr);
  EXPECT_STREQ(overwrite, "\n\r already exist. Overwrite ?");
  EXPECT_STREQ(texts::get(texts::reason_crcMismatch), "CRC mismatch");
  const std::string help = texts::get(texts::helpWindowOwn);
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(help.find('#'), std::string::npos) << "a note ran into the text";
}

// The texts hold printf formats: once unpacked, nothing else lies in their
// pages and a write into them ends the program where it is made. (The
// Windows runner asks the system for the pages' protection instead:
// tests/platform/win32/page_protection_win32_test.cpp.)
TEST(PackedTexts, HavePagesOfTheirOwn) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(texts::unpacked) % platform::kProtectionSpan, 0u);
  EXPECT_EQ(sizeof texts::unpacked % platform::kProtectionSpan, 0u);
  EXPECT_GE(sizeof texts::unpacked, std::size_t{texts::kUnpackedSize});
}

#ifndef _WIN32
TEST(PackedTextsDeathTest, WriteIntoThemFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* const first = texts::unpacked;
  char* const last = texts::unpacked + sizeof texts::unpacked - 1;
  for (char* const place : {first, last}) {
    EXPECT_DEATH(*static_cast<volatile char*>(place) = 'x', "") << place - first;
  }
}
#endif

}  // namespace
