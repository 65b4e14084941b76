// The question about a file already in an entry's place, built from an
// in-memory dialog template.
//
// MessageBoxW cannot give the answers the engine needs: it has no "to all"
// buttons, a box with only Yes and No has its close button disabled and
// ignores Escape. This dialog has Yes (the default button), Yes to all, No,
// No to all and Cancel; Escape answers No, and the close button or Alt+F4
// closes it without an answer, as the box before it did.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"

namespace ui::win32 {

// Shows the question modally over `owner` (may be null) and answers it.
// `captions` are the five buttons' texts, in the order above.
Answer askQuestion(HINSTANCE instance, HWND owner, const std::string& title, const std::string& text,
                   const std::string (&captions)[answerCaptionCount]);

}  // namespace ui::win32
