// The builder's Settings dialog, built from an in-memory template: what the
// programs made next show and do. Only the builder shows it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/controls.h"

namespace ui::win32 {

// Shows the dialog modally over `owner` (may be null), filled from `fields`;
// true with `fields` as edited when the user chooses OK. The "..." buttons
// choose a file through `openFile`, over the dialog.
bool editSettings(HINSTANCE instance, HWND owner, const std::string& title, TSettingsFields& fields,
                  const std::function<bool(HWND owner, TOpenDialog& dialog)>& openFile);

}  // namespace ui::win32
