// A question with Yes and No, built from an in-memory dialog template.
//
// MessageBoxA cannot give the answers the engine needs: a box with only Yes
// and No has its close button disabled and ignores Escape, and one with a
// Cancel button shows a third button. This dialog has Yes (the default
// button) and No, Escape answers No, and the close button or Alt+F4 closes
// it without an answer.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"

namespace ui::win32 {

// Shows the question modally over `owner` (may be null) and answers it.
Answer confirmYesNo(HINSTANCE instance, HWND owner, const std::string& title, const std::string& text);

}  // namespace ui::win32
