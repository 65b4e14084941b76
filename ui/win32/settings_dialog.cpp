/*
 * Shows a modal dialog and copies the settings between the caller's TSettingsFields and the
 * dialog's controls. editSettings has layOut build the template in memory, then hands the dialog a
 * Session that points at the caller's objects. settingsProc stores that pointer when the dialog
 * starts and calls fill; after that the controls alone hold what the user types. Only OK calls
 * read, so a cancelled dialog leaves the caller's fields as they were. A new setting needs an id,
 * a row in layOut, and a line in both fill and read.
 */
#include "ui/win32/settings_dialog.h"

#include "ui/win32/dialog_template.h"
#include "ui/win32/window_support.h"

namespace ui::win32 {
namespace {

// The ids start at 200 to stay clear of IDOK (1) and IDCANCEL (2), which arrive through the same
// WM_COMMAND switch.
enum : WORD {
  titleId = 200,
  iconId,
  iconBrowseId,
  versionId,
  destinationId,
  runId,
  runWaitId,
  messageId,
  silentId,
  languageId,
  languageBrowseId,
  administratorId,
  labelId = 0xFFFF,  // static texts nobody addresses
};

// Borrowed pointers to editSettings' arguments. They stay valid because the modal call does not
// return before the dialog has ended.
struct Session {
  const std::string* title;
  TSettingsFields* fields;
  const std::function<bool(HWND, TOpenDialog&)>* openFile;
};

// The rows of the dialog, in dialog units: a label on the left, its field on
// the right (a "..." button after a file's).
constexpr WORD margin = 7, labelWidth = 92, fieldLeft = 104, fieldWidth = 170, rowHeight = 12;
// 104 + 170 + 7 = 281 units: the right margin equals the left one.
constexpr WORD browseWidth = 16, dialogWidth = fieldLeft + fieldWidth + margin;

// The position of a choice is the value kept in Silent (0, 1 or 2), so reordering these changes
// what a stored value means, and a fourth choice needs the range check in fill widened.
const wchar_t* const silentChoices[] = {L"No", L"Yes, showing its progress", L"Yes, quiet"};

// Starts from the path now in the edit control and writes the chosen one back there, not to the
// session's fields: Cancel in the settings dialog still discards it.
void browse(HWND dialog, const Session& session, int editId, const char* filter) {
  TOpenDialog open;
  open.Filter = filter;
  open.FileName = windowText(GetDlgItem(dialog, editId));
  open.Options = TOpenDialog::ofHideReadOnly | TOpenDialog::ofPathMustExist | TOpenDialog::ofFileMustExist |
                 TOpenDialog::ofEnableSizing;
  if ((*session.openFile)(dialog, open)) setWindowText(GetDlgItem(dialog, editId), open.FileName);
}

void fill(HWND dialog, const TSettingsFields& fields) {
  setWindowText(GetDlgItem(dialog, titleId), fields.Title);
  setWindowText(GetDlgItem(dialog, iconId), fields.IconFile);
  setWindowText(GetDlgItem(dialog, versionId), fields.VersionInfo);
  setWindowText(GetDlgItem(dialog, destinationId), fields.Destination);
  setWindowText(GetDlgItem(dialog, runId), fields.RunCommand);
  CheckDlgButton(dialog, runWaitId, fields.RunWait ? BST_CHECKED : BST_UNCHECKED);
  setWindowText(GetDlgItem(dialog, messageId), fields.Message);
  // The strings go in before the selection is set, since an empty list has nothing to select. The
  // box has no CBS_SORT, so each string keeps its index from the array.
  for (const wchar_t* choice : silentChoices) {
    SendDlgItemMessageW(dialog, silentId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
  }
  // A value outside 0 to 2, such as -1 or 3, shows as the first choice, "No"; OK then stores 0.
  SendDlgItemMessageW(dialog, silentId, CB_SETCURSEL, fields.Silent >= 0 && fields.Silent <= 2 ? fields.Silent : 0, 0);
  setWindowText(GetDlgItem(dialog, languageId), fields.LanguageFile);
  CheckDlgButton(dialog, administratorId, fields.Administrator ? BST_CHECKED : BST_UNCHECKED);
}

void read(HWND dialog, TSettingsFields& fields) {
  fields.Title = windowText(GetDlgItem(dialog, titleId));
  fields.IconFile = windowText(GetDlgItem(dialog, iconId));
  fields.VersionInfo = windowText(GetDlgItem(dialog, versionId));
  fields.Destination = windowText(GetDlgItem(dialog, destinationId));
  fields.RunCommand = windowText(GetDlgItem(dialog, runId));
  fields.RunWait = IsDlgButtonChecked(dialog, runWaitId) == BST_CHECKED;
  fields.Message = windowText(GetDlgItem(dialog, messageId));
  const LRESULT silent = SendDlgItemMessageW(dialog, silentId, CB_GETCURSEL, 0, 0);
  // CB_ERR means that nothing is selected, which counts as "No".
  fields.Silent = silent == CB_ERR ? 0 : static_cast<int>(silent);
  fields.LanguageFile = windowText(GetDlgItem(dialog, languageId));
  fields.Administrator = IsDlgButtonChecked(dialog, administratorId) == BST_CHECKED;
}

// TRUE tells the dialog manager that the message was handled, FALSE leaves it to the default
// handling. Messages that come before WM_INITDIALOG find `session` null, so only the WM_COMMAND
// cases use it.
INT_PTR CALLBACK settingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* session = reinterpret_cast<Session*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // `session` was read before this store and is still null here, which is why the next two
      // lines go through lParam.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      setWindowText(dialog, *reinterpret_cast<Session*>(lParam)->title);
      fill(dialog, *reinterpret_cast<Session*>(lParam)->fields);
      return TRUE;  // the focus on the first field
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          read(dialog, *session->fields);
          EndDialog(dialog, IDOK);
          return TRUE;
        // Esc and the caption's close button arrive as IDCANCEL too.
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case iconBrowseId:
          browse(dialog, *session, iconId, "Icon Files (*.ico)|*.ico|All Files (*.*)|*.*");
          return TRUE;
        case languageBrowseId:
          browse(dialog, *session, languageId, "Language Files (*.lng)|*.lng|All Files (*.*)|*.*");
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The dialog's rows, one a setting, then OK and Cancel: the tab order is
// the items' order.
void layOut(DialogTemplate& dialog) {
  constexpr DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  // ES_WANTRETURN makes Enter start a new line in these fields instead of pressing the default
  // button, OK.
  constexpr DWORD lines = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD label = SS_LEFT;
  // Must equal the number of items added below, labels included: rows with a "..." button count
  // three, the check boxes and the line of placeholders one each, the other rows two, plus OK and
  // Cancel. Adding or removing a control means changing it.
  constexpr WORD itemCount = 23;
  WORD y = margin;
  // Takes `y` by reference, so it must be called before `y` moves on to the next row. It also has
  // to come just before its field: the letter marked with & in a static text moves the focus to
  // the next control.
  auto labelled = [&](const wchar_t* text, WORD height) {
    dialog.item(label, labelId, staticAtom, text, margin, static_cast<WORD>(y + 2), labelWidth, height);
  };
  // 170 - 16 - 3 = 151, so the button starts at 104 + 151 + 3 = 258 and ends at 274, level with
  // the wider fields.
  const WORD fileWidth = fieldWidth - browseWidth - 3;
  const WORD browseLeft = fieldLeft + fileWidth + 3;
  const WORD versionHeight = 40, messageHeight = 32;
  dialog.dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, itemCount,
                L"MS Shell Dlg", 8);
  labelled(L"Window &title:", 8);
  dialog.item(edit, titleId, editAtom, L"", fieldLeft, y, fieldWidth, rowHeight);
  y += rowHeight + 4;
  labelled(L"&Icon (.ico file):", 8);
  dialog.item(edit, iconId, editAtom, L"", fieldLeft, y, fileWidth, rowHeight);
  dialog.item(BS_PUSHBUTTON | WS_TABSTOP, iconBrowseId, buttonAtom, L"...", browseLeft, y, browseWidth, rowHeight);
  y += rowHeight + 4;
  labelled(L"&Version information, one KEY=VALUE a line (CompanyName, FileVersion...):", 32);
  dialog.item(lines, versionId, editAtom, L"", fieldLeft, y, fieldWidth, versionHeight);
  y += versionHeight + 4;
  labelled(L"&Destination:", 8);
  dialog.item(edit, destinationId, editAtom, L"", fieldLeft, y, fieldWidth, rowHeight);
  y += rowHeight + 1;
  dialog.item(label, labelId, staticAtom, L"%TEMP% %DESKTOP% %DOCUMENTS% %DOWNLOADS% %PROGRAMDIR% %NAME%",
              fieldLeft, y, fieldWidth, 16);
  y += 16 + 4;
  labelled(L"&Run after extracting:", 8);
  dialog.item(edit, runId, editAtom, L"", fieldLeft, y, fieldWidth, rowHeight);
  y += rowHeight + 2;
  dialog.item(BS_AUTOCHECKBOX | WS_TABSTOP, runWaitId, buttonAtom, L"&Wait for it and pass its exit status on",
              fieldLeft, y, fieldWidth, 10);
  y += 10 + 4;
  labelled(L"&Message shown first:", 8);
  dialog.item(lines, messageId, editAtom, L"", fieldLeft, y, fieldWidth, messageHeight);
  y += messageHeight + 4;
  labelled(L"&Silent extraction:", 8);
  // The height of 60 includes the list when dropped down; the closed box is much lower, so the row
  // advances by 14 + 4 only.
  dialog.item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, silentId, comboBoxAtom, L"", fieldLeft, y, fieldWidth, 60);
  y += 14 + 4;
  labelled(L"&Language file (.lng):", 8);
  dialog.item(edit, languageId, editAtom, L"", fieldLeft, y, fileWidth, rowHeight);
  dialog.item(BS_PUSHBUTTON | WS_TABSTOP, languageBrowseId, buttonAtom, L"...", browseLeft, y, browseWidth, rowHeight);
  y += rowHeight + 4;
  dialog.item(BS_AUTOCHECKBOX | WS_TABSTOP, administratorId, buttonAtom, L"Ask for &administrator rights when started",
              fieldLeft, y, fieldWidth, 10);
  y += 10 + 8;
  // OK spans 170 to 220 and Cancel 224 to 274, flush with the right edge of the fields.
  dialog.item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, buttonAtom, L"OK", dialogWidth - margin - 104, y, 50, 14);
  dialog.item(BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, buttonAtom, L"Cancel", dialogWidth - margin - 50, y, 50, 14);
  // The height is known only after the last row: the buttons stand at y = 232, which gives 232 +
  // 14 + 7 = 253.
  dialog.setSize(dialogWidth, static_cast<WORD>(y + 14 + margin));
}

}  // namespace

bool editSettings(HINSTANCE instance, HWND owner, const std::string& title, TSettingsFields& fields,
                  const std::function<bool(HWND owner, TOpenDialog& dialog)>& openFile) {
  DialogTemplate dialog;
  layOut(dialog);
  Session session = {&title, &fields, &openFile};
  const INT_PTR result = DialogBoxIndirectParamW(instance, dialog.data(), owner, settingsProc,
                                                 reinterpret_cast<LPARAM>(&session));
  // A dialog that could not be created returns 0 or -1, which counts as cancelled.
  return result == IDOK;
}

}  // namespace ui::win32
