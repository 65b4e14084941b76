#include "ui/win32/confirm_dialog.h"

#include <algorithm>
#include <cstdint>

#include "common/utf16.h"
#include "ui/win32/dialog_template.h"

namespace ui::win32 {
namespace {

enum : int { iconId = 100, textId = 101 };

// The answer of a dialog closed by its close button or Alt+F4: no button.
// Not 0, which DialogBoxIndirectParamA also returns for an invalid owner.
constexpr INT_PTR closedResult = 0x1000;

struct Question {
  const std::string* title;
  const std::string* text;
};

void layOut(HWND dialog, const std::string& text) {
  RECT units = {0, 0, 7, 7};
  MapDialogRect(dialog, &units);
  const int margin = units.right;
  const int gap = units.bottom;
  RECT button = {0, 0, 50, 14};
  MapDialogRect(dialog, &button);

  HMONITOR monitor = MonitorFromWindow(GetWindow(dialog, GW_OWNER) != nullptr ? GetWindow(dialog, GW_OWNER) : dialog,
                                       MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO screen = {sizeof screen, {}, {}, 0};
  GetMonitorInfoW(monitor, &screen);
  const RECT work = screen.rcWork;

  // Measured with the flags the static control draws with, so the text
  // lands in the space measured for it.
  RECT textRect = {0, 0, std::max<LONG>(200, (work.right - work.left) / 2), 0};
  HDC dc = GetDC(dialog);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  DrawTextW(dc, utf16::Wide(text).c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  ReleaseDC(dialog, dc);

  const int iconSize = GetSystemMetrics(SM_CXICON);
  const int textWidth = textRect.right - textRect.left;
  const int textHeight = textRect.bottom - textRect.top;
  const int buttonsWidth = 2 * button.right + gap;
  const int clientWidth = std::max(margin + iconSize + gap + textWidth + margin, margin + buttonsWidth + margin);
  const int contentHeight = std::max(iconSize, textHeight);
  const int buttonsTop = margin + contentHeight + gap + margin / 2;
  const int clientHeight = buttonsTop + button.bottom + margin;

  SetWindowPos(GetDlgItem(dialog, iconId), nullptr, margin, margin, iconSize, iconSize, SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, textId), nullptr, margin + iconSize + gap,
               margin + (contentHeight - textHeight) / 2, textWidth, textHeight, SWP_NOZORDER);
  const int buttonsLeft = (clientWidth - buttonsWidth) / 2;
  SetWindowPos(GetDlgItem(dialog, IDYES), nullptr, buttonsLeft, buttonsTop, button.right, button.bottom,
               SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, IDNO), nullptr, buttonsLeft + button.right + gap, buttonsTop, button.right,
               button.bottom, SWP_NOZORDER);

  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT over = work;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &over);
  int left = over.left + ((over.right - over.left) - width) / 2;
  int top = over.top + ((over.bottom - over.top) - height) / 2;
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER);
}

INT_PTR CALLBACK questionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const Question& question = *reinterpret_cast<const Question*>(lParam);
      SetWindowTextW(dialog, utf16::Wide(*question.title).c_str());
      SetDlgItemTextW(dialog, textId, utf16::Wide(*question.text).c_str());
      SendDlgItemMessageW(dialog, iconId, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32514))), 0);  // IDI_QUESTION
      layOut(dialog, *question.text);
      SetFocus(GetDlgItem(dialog, IDYES));
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES:
        case IDOK:  // Enter with the focus away from the buttons
          EndDialog(dialog, IDYES);
          return TRUE;
        case IDNO:
        case IDCANCEL:  // the dialog manager's name for the Escape key
          EndDialog(dialog, IDNO);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Left to the dialog manager, the close button would become IDCANCEL,
      // the Escape key's answer; closing the box gives no answer.
      EndDialog(dialog, closedResult);
      return TRUE;
  }
  return FALSE;
}

// The box's items are placed by layOut once its text is known: the
// template itself never changes.
using QuestionTemplate = BasicDialogTemplate<FixedWords<88>>;
constexpr QuestionTemplate questionTemplate = [] {
  QuestionTemplate dialog;
  dialog.dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 4, L"MS Shell Dlg", 8);
  dialog.item(SS_ICON, iconId, staticAtom, L"");
  dialog.item(SS_LEFT | SS_NOPREFIX, textId, staticAtom, L"");
  dialog.item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES, buttonAtom, L"&Yes");
  dialog.item(BS_PUSHBUTTON | WS_TABSTOP, IDNO, buttonAtom, L"&No");
  return dialog;
}();

}  // namespace

Answer confirmYesNo(HINSTANCE instance, HWND owner, const std::string& title, const std::string& text) {
  Question question = {&title, &text};
  const INT_PTR result = DialogBoxIndirectParamW(instance, questionTemplate.data(), owner, questionProc,
                                                 reinterpret_cast<LPARAM>(&question));
  switch (result) {
    case IDYES: return Answer::yes;
    case closedResult: return Answer::closed;
    // A dialog that could not be shown (-1) answers No: the existing file is
    // kept rather than overwritten without the user's word.
    default: return Answer::no;
  }
}

}  // namespace ui::win32
