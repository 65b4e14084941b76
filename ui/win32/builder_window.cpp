#include "common/utf16.h"
#include "ui/win32/window_support.h"
#include "ui/win32/builder_window.h"

#include <windowsx.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "ui/win32/builder_resource_ids.h"
#include "ui/win32/settings_dialog.h"

namespace ui::win32 {
namespace {

const wchar_t* const windowClassName = L"morvane";

// Command and control identifiers; above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape.
enum : int {
  idInfos1 = 1001,
  idHelp1,
  idExit1,
  idSettings1,
  idGroupBox1 = 1101,
  idEdit1,
  idButton2,
  idZipexe,
};

// The layout at 96 dots per inch. The form was drawn 273 x 155 pixels
// outside with frames of 4 pixels, a caption and a menu bar of 19: a client
// area of 265 x 109, which is what the controls need whatever frames the
// system draws. The height may grow by 5 pixels, the width freely; the
// controls anchored right keep their distance to the right edge.
enum : int {
  designClientWidth = 265,
  designClientHeight = 109,
  extraHeight = 5,
  groupBoxLeft = 0,
  groupBoxTop = 8,
  groupBoxRightMargin = 7,  // 265 - 258
  groupBoxHeight = 57,
  groupBoxCaptionLeft = 8,
  // Inside the group box.
  edit1Left = 8,
  edit1Top = 20,
  edit1RightMargin = 40,  // 258 - (8 + 210)
  edit1Height = 22,
  button2RightMargin = 8,  // 258 - (225 + 25)
  button2Top = 20,
  button2Width = 25,
  button2Height = 22,
  // On the form.
  zipexeRightMargin = 8,  // 265 - (152 + 105)
  zipexeTop = 72,
  zipexeWidth = 105,
  zipexeHeight = 25,
  // Character heights: 8 points (MS Sans Serif, Arial) and 10 points.
  formFontHeight = -11,
  edit1FontHeight = -11,
  zipexeFontHeight = -13,
};

const COLORREF formColour = RGB(210, 203, 185);
const COLORREF groupBoxColour = RGB(216, 220, 235);

// The group box as a coloured form group box paints itself: its colour over
// the whole control, an etched frame from half the caption's height down,
// and the caption on the box's colour. Themed and unthemed group boxes alike
// would leave the caption on the parent's colour.
void paintGroupBox(HWND box, HDC context, HBRUSH brush, COLORREF colour, int captionLeft) {
  RECT client;
  GetClientRect(box, &client);
  FillRect(context, &client, brush);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
  const HGDIOBJ previousFont = font != nullptr ? SelectObject(context, font) : nullptr;
  TEXTMETRICW metrics = {};
  GetTextMetricsW(context, &metrics);
  const int textHeight = metrics.tmHeight;
  RECT frame = client;
  frame.top = textHeight / 2 - 1;
  // The white line first, one pixel down and right, then the shadow over it.
  RECT light = frame;
  OffsetRect(&light, 1, 1);
  light.right -= 1;
  light.bottom -= 1;
  FrameRect(context, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  RECT shadow = frame;
  shadow.right -= 1;
  shadow.bottom -= 1;
  FrameRect(context, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));

  const std::string caption = windowText(box);
  if (!caption.empty()) {
    RECT text = {captionLeft, 0, captionLeft, textHeight};
    const utf16::Wide wide(caption);
    DrawTextW(context, wide.c_str(), wide.length(), &text, DT_SINGLELINE | DT_CALCRECT);
    SetBkMode(context, OPAQUE);
    SetBkColor(context, colour);
    SetTextColor(context, GetSysColor(IsWindowEnabled(box) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawTextW(context, wide.c_str(), wide.length(), &text, DT_SINGLELINE);
  }
  if (previousFont != nullptr) SelectObject(context, previousFont);
}

}  // namespace

// --- The file-open dialog ----------------------------------------------------

namespace {

// The file-open dialog over `owner`.
bool openFileOver(HWND owner, TOpenDialog& dialog) {
  // Description|patterns|... becomes the double-zero-ended list of pairs.
  std::string filter = dialog.Filter;
  std::replace(filter.begin(), filter.end(), '|', '\0');
  filter.append(2, '\0');
  const utf16::Wide wideFilter(filter);
  // Room for any path the dialog may give, not only the classic 260.
  utf16::Wide file(dialog.FileName);
  const int room = 32768;
  if (!file.reserve(room)) return false;

  OPENFILENAMEW open = {};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner;
  open.lpstrFilter = wideFilter.c_str();
  open.nFilterIndex = 1;
  open.lpstrFile = file.data();
  open.nMaxFile = room;
  open.Flags = OFN_EXPLORER;
  if (dialog.Options & TOpenDialog::ofHideReadOnly) open.Flags |= OFN_HIDEREADONLY;
  if (dialog.Options & TOpenDialog::ofPathMustExist) open.Flags |= OFN_PATHMUSTEXIST;
  if (dialog.Options & TOpenDialog::ofFileMustExist) open.Flags |= OFN_FILEMUSTEXIST;
  if (dialog.Options & TOpenDialog::ofEnableSizing) open.Flags |= OFN_ENABLESIZING;
  if (!GetOpenFileNameW(&open)) return false;
  dialog.FileName = utf16::narrow(file.data());
  return true;
}

}  // namespace

bool BuilderApplication::OpenFile(TOpenDialog& dialog) {
  synchroniseMainWindow();
  return openFileOver(ownerWindow(), dialog);
}

// --- The Settings dialog -----------------------------------------------------

bool BuilderApplication::EditSettings(TSettingsFields& fields) {
  synchroniseMainWindow();
  return editSettings(instance(), ownerWindow(), "Settings", fields, openFileOver);
}

// --- The window ------------------------------------------------------------

BuilderWindow::BuilderWindow(Application& application, BuilderForm form)
    : FormWindowOf(application), form_(std::move(form)) {}

BuilderWindow::~BuilderWindow() { destroy(); }

SIZE BuilderWindow::designSize() const { return frameAround(scale(designClientWidth), scale(designClientHeight)); }

bool BuilderWindow::create() {
  createMenuBar(form_.Options1, {{idSettings1, &form_.Settings1}, {idInfos1, &form_.Infos1},
                                 {idHelp1, &form_.Help1}, {0, nullptr}, {idExit1, &form_.Exit1}});
  // The form's colour is painted on WM_ERASEBKGND, from a brush the window
  // owns.
  return createCentred(windowClassName, IDI_MORVANE_PROGRAM, nullptr, form_.Caption);
}

bool BuilderWindow::ownMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, formBrush_);
      result = 1;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      result = onControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      return true;
    case WM_SETCURSOR:
      result = TRUE;
      return onSetCursor(reinterpret_cast<HWND>(wParam), static_cast<short>(LOWORD(lParam)));
    case WM_DROPFILES:
      onDropFiles(reinterpret_cast<HDROP>(wParam));
      result = 0;
      return true;
  }
  return false;
}

// --- Creation ------------------------------------------------------------

bool BuilderWindow::onCreate() {
  formBrush_ = CreateSolidBrush(formColour);
  groupBoxBrush_ = CreateSolidBrush(groupBoxColour);

  // The group box comes after its contents: a child created later lies
  // below the earlier ones, so the frame never paints over the controls.
  edit1_ = createChild(WS_EX_CLIENTEDGE, WC_EDITW, ES_AUTOHSCROLL | WS_TABSTOP, idEdit1);
  button2_ = createChild(0, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, idButton2);
  groupBox1_ = createChild(0, WC_BUTTONW, BS_GROUPBOX, idGroupBox1);
  // A speed button: no tab stop, and its messages keep the focus away.
  zipexe_ = createChild(0, WC_BUTTONW, BS_PUSHBUTTON, idZipexe);
  subclass(groupBox1_);
  subclass(zipexe_);
  addToolTips({button2_, zipexe_});

  const bool complete = formBrush_ != nullptr && groupBoxBrush_ != nullptr && edit1_ != nullptr &&
                        button2_ != nullptr && groupBox1_ != nullptr && zipexe_ != nullptr;
  if (!complete) return false;
  applyFonts();
  return true;
}

void BuilderWindow::applyFonts() {
  // The form's font is MS Sans Serif, which Windows maps to Microsoft Sans
  // Serif where the bitmap font is missing.
  HFONT formFont = makeFont(scale(formFontHeight), FW_NORMAL, L"MS Sans Serif");
  HFONT editFont = makeFont(scale(edit1FontHeight), FW_NORMAL, L"Arial");
  HFONT zipexeFont = makeFont(scale(zipexeFontHeight), FW_BOLD, L"Arial");
  if (formFont == nullptr || editFont == nullptr || zipexeFont == nullptr) {
    for (HFONT font : {formFont, editFont, zipexeFont}) {
      if (font != nullptr) DeleteObject(font);
    }
    return;
  }
  SendMessageW(groupBox1_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), TRUE);
  SendMessageW(button2_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), TRUE);
  SendMessageW(edit1_, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), TRUE);
  SendMessageW(zipexe_, WM_SETFONT, reinterpret_cast<WPARAM>(zipexeFont), TRUE);
  SendMessageW(toolTips_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), TRUE);
  for (HFONT old : {formFont_, editFont_, zipexeFont_}) {
    if (old != nullptr) DeleteObject(old);
  }
  formFont_ = formFont;
  editFont_ = editFont;
  zipexeFont_ = zipexeFont;
}

// --- Layout --------------------------------------------------------------

void BuilderWindow::onSize() {
  if (groupBox1_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  const int width = client.right;

  Placement place(4);
  const int groupLeft = scale(groupBoxLeft);
  const int groupTop = scale(groupBoxTop);
  const int groupWidth = width - scale(groupBoxRightMargin) - groupLeft;
  place(groupBox1_, groupLeft, groupTop, groupWidth, scale(groupBoxHeight));
  place(edit1_, groupLeft + scale(edit1Left), groupTop + scale(edit1Top),
        groupWidth - scale(edit1Left) - scale(edit1RightMargin), scale(edit1Height));
  place(button2_, groupLeft + groupWidth - scale(button2RightMargin) - scale(button2Width),
        groupTop + scale(button2Top), scale(button2Width), scale(button2Height));
  place(zipexe_, width - scale(zipexeRightMargin) - scale(zipexeWidth), scale(zipexeTop), scale(zipexeWidth),
        scale(zipexeHeight));
  place.finish();
  // The frame of the group box moves with its right edge.
  InvalidateRect(groupBox1_, nullptr, TRUE);
}

void BuilderWindow::onGetMinMaxInfo(MINMAXINFO& limits) const {
  const int clientWidth = scale(designClientWidth);
  limits.ptMinTrackSize.y = frameAround(clientWidth, scale(designClientHeight)).cy;
  limits.ptMaxTrackSize.y = frameAround(clientWidth, scale(designClientHeight + extraHeight)).cy;
  limits.ptMaxSize.y = std::min(limits.ptMaxSize.y, limits.ptMaxTrackSize.y);
}

LRESULT BuilderWindow::onControlColour(HDC context, HWND control) {
  // Button2 stands on the group box, zipexe on the form: the corners around
  // a button take the colour of what lies under it.
  const bool onGroupBox = control == groupBox1_ || control == button2_;
  SetBkColor(context, onGroupBox ? groupBoxColour : formColour);
  return reinterpret_cast<LRESULT>(onGroupBox ? groupBoxBrush_ : formBrush_);
}

bool BuilderWindow::onSetCursor(HWND over, int hitTest) {
  // The hand over the two buttons; a disabled button does not receive the
  // mouse, and the form's arrow shows there.
  if (hitTest != HTCLIENT || (over != button2_ && over != zipexe_)) return false;
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649))  /* IDC_HAND */);
  return true;
}

// --- The group box and the speed button ------------------------------------

LRESULT BuilderWindow::controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (control == groupBox1_) return groupBoxMessage(message, wParam, lParam);
  if (control == zipexe_) return speedButtonMessage(message, wParam, lParam);
  return FormWindowOf::controlMessage(control, message, wParam, lParam);
}

LRESULT BuilderWindow::groupBoxMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC context = BeginPaint(groupBox1_, &paint);
      paintGroupBox(groupBox1_, context, groupBoxBrush_, groupBoxColour, scale(groupBoxCaptionLeft));
      EndPaint(groupBox1_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      paintGroupBox(groupBox1_, reinterpret_cast<HDC>(wParam), groupBoxBrush_, groupBoxColour,
                    scale(groupBoxCaptionLeft));
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The button procedure would paint these changes itself, in its own
      // way.
      const LRESULT result = DefWindowProcW(groupBox1_, message, wParam, lParam);
      InvalidateRect(groupBox1_, nullptr, TRUE);
      return result;
    }
  }
  return DefSubclassProc(groupBox1_, message, wParam, lParam);
}

LRESULT BuilderWindow::speedButtonMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A push button takes the focus as soon as it is pressed; a speed button
  // never does. The mouse is tracked here, and the button is only told to
  // look pressed.
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      zipexeHeld_ = true;
      SetCapture(zipexe_);
      SendMessageW(zipexe_, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (zipexeHeld_) {
        RECT client;
        GetClientRect(zipexe_, &client);
        const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        SendMessageW(zipexe_, BM_SETSTATE, PtInRect(&client, point), 0);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (zipexeHeld_) {
        RECT client;
        GetClientRect(zipexe_, &client);
        const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool inside = PtInRect(&client, point) != FALSE;
        zipexeHeld_ = false;
        ReleaseCapture();
        SendMessageW(zipexe_, BM_SETSTATE, FALSE, 0);
        if (inside) run([this] { form_.zipexe.Click(); });
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (zipexeHeld_) {
        zipexeHeld_ = false;
        SendMessageW(zipexe_, BM_SETSTATE, FALSE, 0);
      }
      break;
    case WM_SETFOCUS:
      // Whatever gives it the focus, the keys stay where they were.
      if (wParam != 0 && IsWindow(reinterpret_cast<HWND>(wParam))) SetFocus(reinterpret_cast<HWND>(wParam));
      return 0;
  }
  return DefSubclassProc(zipexe_, message, wParam, lParam);
}

// --- Events --------------------------------------------------------------


void BuilderWindow::releaseResources() {
  // After the children are gone: they use the fonts and brushes to the end.
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(formFont_), static_cast<HGDIOBJ>(editFont_),
                         static_cast<HGDIOBJ>(zipexeFont_), static_cast<HGDIOBJ>(formBrush_),
                         static_cast<HGDIOBJ>(groupBoxBrush_)}) {
    if (object != nullptr) DeleteObject(object);
  }
  formFont_ = editFont_ = zipexeFont_ = nullptr;
  formBrush_ = groupBoxBrush_ = nullptr;
  groupBox1_ = edit1_ = button2_ = zipexe_ = nullptr;
}

void BuilderWindow::onCommand(int id, int code) {
  switch (id) {
    case idSettings1: run([this] { form_.Settings1.Click(); }); return;
    case idInfos1: run([this] { form_.Infos1.Click(); }); return;
    case idHelp1: run([this] { form_.Help1.Click(); }); return;
    case idExit1: run([this] { form_.Exit1.Click(); }); return;
    case idButton2:
      if (code == BN_CLICKED) run([this] { form_.Button2.Click(); });
      return;
    case idEdit1:
      if (code == EN_CHANGE && !pushing_) {
        shown_.edit1 = form_.Edit1.Text = windowText(edit1_);
        run(form_.Edit1Change);
      }
      return;
  }
}

void BuilderWindow::onDropFiles(HDROP drop) {
  // Every name whole: which of them counts, and how long a name may be, is
  // the form's business.
  std::vector<std::string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    utf16::Wide name("");
    if (!name.reserve(static_cast<int>(length) + 1)) continue;
    const UINT copied = DragQueryFileW(drop, index, name.data(), length + 1);
    files.push_back(utf16::narrow(name.data(), static_cast<int>(copied)));
  }
  DragFinish(drop);
  run([this, &files] { form_.WMDropFiles(files); });
}

// --- From the objects to the controls --------------------------------------

void BuilderWindow::push(bool all, bool) {
  Shown& shown = shown_;
  pushText(window_, shown.caption, form_.Caption, all);
  pushText(groupBox1_, shown.groupBox1, form_.GroupBox1.Caption, all);
  pushText(edit1_, shown.edit1, form_.Edit1.Text, all);
  pushText(button2_, shown.button2Caption, form_.Button2.Caption, all);
  if (differs(shown.button2Enabled, form_.Button2.Enabled, all)) EnableWindow(button2_, form_.Button2.Enabled);
  pushText(zipexe_, shown.zipexeCaption, form_.zipexe.Caption, all);
  if (differs(shown.zipexeEnabled, form_.zipexe.Enabled, all)) EnableWindow(zipexe_, form_.zipexe.Enabled);
  if (differs(shown.acceptsDroppedFiles, form_.AcceptsDroppedFiles, all)) {
    DragAcceptFiles(window_, form_.AcceptsDroppedFiles);
  }
  ShownMenuItem* menus = shown.menus;
  pushMenuItem(menuBar_, 0, form_.Options1, menus[0], all);
  pushMenuItem(optionsMenu_, idSettings1, form_.Settings1, menus[1], all);
  pushMenuItem(optionsMenu_, idInfos1, form_.Infos1, menus[2], all);
  pushMenuItem(optionsMenu_, idHelp1, form_.Help1, menus[3], all);
  pushMenuItem(optionsMenu_, idExit1, form_.Exit1, menus[4], all);
}

const std::string* BuilderWindow::hintFor(const NMHDR& request) {
  const HWND tool = reinterpret_cast<HWND>(request.idFrom);
  if (tool == button2_) return &form_.Button2.Hint;
  if (tool == zipexe_) return &form_.zipexe.Hint;
  return nullptr;
}

}  // namespace ui::win32
