// The unpacked texts as the system sees them: one read-only region that
// starts where they start and covers all of them.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/texts.h"

namespace {

TEST(PackedTextsWin32, PagesAreReadOnly) {
  MEMORY_BASIC_INFORMATION region = {};
  ASSERT_NE(VirtualQuery(texts::unpacked, &region, sizeof region), 0u);
  EXPECT_EQ(region.BaseAddress, static_cast<void*>(texts::unpacked));
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY));
  EXPECT_GE(region.RegionSize, sizeof texts::unpacked);
}

}  // namespace
