#include "ui/win32/confirm_dialog.h"

#include <algorithm>
#include <cstdint>

#include "common/utf16.h"
#include "ui/win32/dialog_template.h"

namespace ui::win32 {
namespace {

// Above IDOK to IDNO, which the dialog manager and the Yes and No buttons
// use.
enum : int { iconId = 100, textId, yesToAllId, noToAllId, cancelId };

// The buttons from left to right, and each one's answer.
constexpr int buttonIds[answerCaptionCount] = {IDYES, yesToAllId, IDNO, noToAllId, cancelId};
constexpr Answer buttonAnswers[answerCaptionCount] = {Answer::yes, Answer::yesToAll, Answer::no, Answer::noToAll,
                                                      Answer::cancel};

// The answer of a dialog closed by its close button or Alt+F4: no button.
constexpr INT_PTR closedResult = 0x1000;

struct Question {
  const std::string* title;
  const std::string* text;
  const std::string* captions;
};

void layOut(HWND dialog, const std::string& text) {
  // Sizes in dialog units, made pixels of the dialog's font; filled field by
  // field, as an initialiser here is copied from writable data.
  RECT units = {};
  units.right = units.bottom = 7;
  MapDialogRect(dialog, &units);
  const int margin = units.right;
  const int gap = units.bottom / 2;
  // Wide enough for "Yes to all" in the larger fonts of translations.
  RECT button = {};
  button.right = 56;
  button.bottom = 14;
  MapDialogRect(dialog, &button);

  HWND owner = GetWindow(dialog, GW_OWNER);
  HMONITOR monitor = MonitorFromWindow(owner != nullptr ? owner : dialog, MONITOR_DEFAULTTOPRIMARY);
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
  const int buttonsWidth = answerCaptionCount * (button.right + gap) - gap;
  const int clientWidth = std::max(margin + iconSize + gap + textWidth + margin, margin + buttonsWidth + margin);
  const int contentHeight = std::max(iconSize, textHeight);
  const int buttonsTop = margin + contentHeight + margin + margin / 2;
  const int clientHeight = buttonsTop + button.bottom + margin;

  SetWindowPos(GetDlgItem(dialog, iconId), nullptr, margin, margin, iconSize, iconSize, SWP_NOZORDER);
  SetWindowPos(GetDlgItem(dialog, textId), nullptr, margin + iconSize + margin,
               margin + (contentHeight - textHeight) / 2, textWidth, textHeight, SWP_NOZORDER);
  int buttonLeft = (clientWidth - buttonsWidth) / 2;
  for (const int id : buttonIds) {
    SetWindowPos(GetDlgItem(dialog, id), nullptr, buttonLeft, buttonsTop, button.right, button.bottom, SWP_NOZORDER);
    buttonLeft += button.right + gap;
  }

  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT over = work;
  // Over a shown owner that is not minimised (a top-level window is shown
  // when it has the style: it has no parent to hide it).
  if (owner != nullptr && (GetWindowLongW(owner, GWL_STYLE) & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE) {
    GetWindowRect(owner, &over);
  }
  int left = over.left + ((over.right - over.left) - width) / 2;
  int top = over.top + ((over.bottom - over.top) - height) / 2;
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER);
}

void setItemText(HWND dialog, int id, const std::string& text) {
  SetWindowTextW(GetDlgItem(dialog, id), utf16::Wide(text).c_str());
}

INT_PTR CALLBACK questionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const Question& question = *reinterpret_cast<const Question*>(lParam);
      SetWindowTextW(dialog, utf16::Wide(*question.title).c_str());
      setItemText(dialog, textId, *question.text);
      for (int button = 0; button < answerCaptionCount; ++button) {
        setItemText(dialog, buttonIds[button], question.captions[button]);
      }
      // The system's question icon, shared: nothing to destroy.
      SendMessageW(GetDlgItem(dialog, iconId), STM_SETICON,
                   reinterpret_cast<WPARAM>(LoadImageW(nullptr, MAKEINTRESOURCEW(32514) /* IDI_QUESTION */,
                                                       IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)),
                   0);
      layOut(dialog, *question.text);
      SetFocus(GetDlgItem(dialog, IDYES));
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Enter with the focus away from the buttons answers Yes, the
      // default; Escape (the dialog manager's IDCANCEL) answers No.
      if (id == IDOK) id = IDYES;
      if (id == IDCANCEL) id = IDNO;
      for (int button = 0; button < answerCaptionCount; ++button) {
        if (buttonIds[button] != id) continue;
        // From 1: DialogBoxIndirectParamW answers 0 for an invalid owner.
        EndDialog(dialog, button + 1);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      // Left to the dialog manager, the close button would become IDCANCEL,
      // the Escape key's answer; closing the box gives no answer.
      EndDialog(dialog, closedResult);
      return TRUE;
  }
  return FALSE;
}

// The box's items are placed by layOut once its text is known, and given
// their texts when it opens: the template itself never changes.
using QuestionTemplate = BasicDialogTemplate<FixedWords<128>>;
constexpr QuestionTemplate questionTemplate = [] {
  QuestionTemplate dialog;
  dialog.dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 2 + answerCaptionCount,
                L"MS Shell Dlg", 8);
  dialog.item(SS_ICON, iconId, staticAtom, L"");
  dialog.item(SS_LEFT | SS_NOPREFIX, textId, staticAtom, L"");
  dialog.item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES, buttonAtom, L"");
  for (int button = 1; button < answerCaptionCount; ++button) {
    dialog.item(BS_PUSHBUTTON | WS_TABSTOP, static_cast<WORD>(buttonIds[button]), buttonAtom, L"");
  }
  return dialog;
}();

}  // namespace

Answer askQuestion(HINSTANCE instance, HWND owner, const std::string& title, const std::string& text,
                   const std::string (&captions)[answerCaptionCount]) {
  Question question = {&title, &text, captions};
  const INT_PTR result = DialogBoxIndirectParamW(instance, questionTemplate.data(), owner, questionProc,
                                                 reinterpret_cast<LPARAM>(&question));
  // A dialog that could not be shown (-1, or 0 for an invalid owner)
  // answers No: the existing file is kept rather than overwritten without
  // the user's word.
  if (result == closedResult) return Answer::closed;
  if (result < 1 || result > answerCaptionCount) return Answer::no;
  return buttonAnswers[result - 1];
}

}  // namespace ui::win32
