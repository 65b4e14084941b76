#include "common/utf16.h"
#include "ui/win32/window_support.h"
#include "ui/win32/engine_window.h"

#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "ui/win32/resource_ids.h"

namespace ui::win32 {
namespace {

const wchar_t* const windowClassName = L"selvik";

// Command and control identifiers; above IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Escape.
enum : int {
  idInfos1 = 1001,
  idExit1,
  idExtraire1,
  idExtrairetout1,
  idToolButton2 = 1101,
  idToolButton4,
  idToolBar = 1201,
  idGroupBox2,
  idSpeedButton1,
  idEdit2,
  idSpeedButton2,
  idGroupBox1,
  idUsedir,
  idLabel2,
  idOverwrite,
  idListView1,
  idStatusBar1,
  idProgressBar1,
};

// ImageList1's picture of the folder chooser (apps/res/make_images.py).
constexpr int imageChooseFolder = 2;

// The layout at 96 dots per inch, scaled to the window's.
enum : int {
  minimumWidth = 500,
  minimumHeight = 300,
  fontHeight = -11,
  sideMargin = 4,
  innerMargin = 8,
  groupBox2Height = 50,
  groupBox1Height = 42,
  groupContentTop = 17,
  pictureButtonSize = 25,
  tempButtonWidth = 45,
  editHeight = 21,
  controlGap = 6,
  checkBoxHeight = 17,
  overwriteWidth = 110,
  label2Width = 120,
  dropDownHeight = 120,
};

// While a command runs, rows added to the list reach the control at most
// this often.
constexpr DWORD rowBatchMilliseconds = 100;

// The most parts a status bar is given (SB_SETPARTS).
constexpr std::size_t maximumParts = 256;

}  // namespace

EngineWindow::EngineWindow(Application& application, EngineForm form)
    : FormWindowOf(application), EngineControls(), form_(std::move(form)) {
  // The close button works during a command: it cancels it, then closes.
  cancelWhenClosed_ = &form_.Cancelled;
}

EngineWindow::~EngineWindow() {
  destroy();
  if (popupMenu_ != nullptr) DestroyMenu(popupMenu_);
}

bool EngineWindow::create() {
  createMenuBar(form_.Options1, {{idInfos1, &form_.Infos1}, {0, nullptr}, {idExit1, &form_.Exit1}});
  popupMenu_ = createPopupMenu({{idExtraire1, &form_.extraire1}, {idExtrairetout1, &form_.extrairetout1}});
  return createCentred(windowClassName, IDI_SELVIK_PROGRAM, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                       form_.Caption);
}

bool EngineWindow::ownMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_CONTEXTMENU) return false;
  onContextMenu(reinterpret_cast<HWND>(wParam), lParam);
  result = 0;
  return true;
}

LRESULT EngineWindow::controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // A group box paints its frame and caption only. Under a parent with
  // WS_CLIPCHILDREN nothing else paints the inside either, which then shows
  // whatever was on the screen; the box fills it with the window's colour.
  if (message == WM_ERASEBKGND && (control == groupBox1_ || control == groupBox2_)) {
    RECT client;
    GetClientRect(control, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    return 1;
  }
  return FormWindowOf::controlMessage(control, message, wParam, lParam);
}

// --- Creation ------------------------------------------------------------

bool EngineWindow::onCreate() {
  createImageList();
  createToolBar();
  // The group boxes come after their contents: a child created later lies
  // below the earlier ones, so the frames never paint over the controls.
  createDestinationGroup();
  createOptionsGroup();
  createListView();
  createStatusBar();
  // The hints of the two speed buttons; the tool bar has its own tool tips.
  addToolTips({speedButton1_, speedButton2_});

  const bool complete = toolBar_ != nullptr && speedButton1_ != nullptr && edit2_ != nullptr &&
                        speedButton2_ != nullptr && groupBox2_ != nullptr && usedir_ != nullptr &&
                        label2_ != nullptr && overwrite_ != nullptr && groupBox1_ != nullptr &&
                        listView_ != nullptr && statusBar_ != nullptr && progressBar_ != nullptr;
  if (!complete) return false;
  applyFonts();
  return true;
}

void EngineWindow::createImageList() {
  imageList_ = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 5, 0);
  HBITMAP pictures = static_cast<HBITMAP>(LoadImageW(application_.instance(), MAKEINTRESOURCEW(IDB_SELVIK_IMAGE_LIST),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (imageList_ != nullptr && pictures != nullptr) ImageList_AddMasked(imageList_, pictures, RGB(255, 0, 255));
  if (pictures != nullptr) DeleteObject(pictures);
}

void EngineWindow::createToolBar() {
  toolBar_ = createChild(0, TOOLBARCLASSNAMEW, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP | CCS_NODIVIDER, idToolBar);
  SendMessageW(toolBar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(toolBar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(imageList_));
  TBBUTTON buttons[3] = {};
  buttons[0].iBitmap = form_.ToolButton2.ImageIndex;
  buttons[0].idCommand = idToolButton2;
  buttons[0].fsStyle = BTNS_BUTTON;
  buttons[1].iBitmap = 8;  // the separator's width
  buttons[1].fsStyle = BTNS_SEP;
  buttons[2].iBitmap = form_.ToolButton4.ImageIndex;
  buttons[2].idCommand = idToolButton4;
  buttons[2].fsStyle = BTNS_BUTTON;
  SendMessageW(toolBar_, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
}

void EngineWindow::createDestinationGroup() {
  speedButton1_ = createChild(0, WC_BUTTONW, BS_PUSHBUTTON | BS_ICON | WS_TABSTOP, idSpeedButton1);
  // The image list holds the chooser's picture already: an icon resource
  // of the same picture would be carried twice by every program.
  chooseFolderIcon_ = ImageList_GetIcon(imageList_, imageChooseFolder, ILD_NORMAL);
  SendMessageW(speedButton1_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(chooseFolderIcon_));
  edit2_ = createChild(WS_EX_CLIENTEDGE, WC_EDITW, ES_AUTOHSCROLL | WS_TABSTOP, idEdit2);
  speedButton2_ = createChild(0, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, idSpeedButton2);
  groupBox2_ = createChild(0, WC_BUTTONW, BS_GROUPBOX, idGroupBox2);
  subclass(groupBox2_);
}

void EngineWindow::createOptionsGroup() {
  usedir_ = createChild(0, WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, idUsedir);
  label2_ = createChild(0, WC_STATICW, SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, idLabel2);
  overwrite_ = createChild(0, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, idOverwrite);
  groupBox1_ = createChild(0, WC_BUTTONW, BS_GROUPBOX, idGroupBox1);
  subclass(groupBox1_);
}

void EngineWindow::createListView() {
  listView_ = createChild(WS_EX_CLIENTEDGE, WC_LISTVIEWW,
                          LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP, idListView1);
  SendMessageW(listView_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
               LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SendMessageW(listView_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(imageList_));
  for (std::size_t column = 0; column < form_.ListView1.Columns.size(); ++column) {
    LVCOLUMNW format = {};
    format.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    // The two size columns are numbers: aligned on their last digit.
    format.fmt = (column == 1 || column == 2) ? LVCFMT_RIGHT : LVCFMT_LEFT;
    format.cx = scale(form_.ListView1.Columns[column].Width);
    format.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(listView_, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&format));
  }
}

void EngineWindow::createStatusBar() {
  statusBar_ = createChild(0, STATUSCLASSNAMEW, SBARS_SIZEGRIP, idStatusBar1);
  // The progress bar lies inside the status bar's last panel.
  progressBar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 0, 0, 0, 0,
                                 statusBar_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idProgressBar1)),
                                 application_.instance(), nullptr);
}

void EngineWindow::applyFonts() {
  // The form's font: MS Sans Serif at 8 points (11 pixels at 96 DPI), which
  // Windows maps to Microsoft Sans Serif where the bitmap font is missing.
  HFONT font = makeFont(scale(fontHeight), FW_NORMAL, L"MS Sans Serif");
  if (font == nullptr) return;
  for (HWND control : {groupBox2_, edit2_, speedButton2_, groupBox1_, usedir_, label2_, overwrite_, listView_,
                       statusBar_}) {
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
}

// --- Layout --------------------------------------------------------------

void EngineWindow::onSize() {
  if (toolBar_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  const int width = client.right;
  const int height = client.bottom;

  SendMessageW(toolBar_, TB_AUTOSIZE, 0, 0);
  RECT bar;
  GetWindowRect(toolBar_, &bar);
  const int toolBarHeight = bar.bottom - bar.top;
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  GetWindowRect(statusBar_, &bar);
  const int statusHeight = bar.bottom - bar.top;

  Placement place(10);
  const int side = scale(sideMargin);
  const int inner = scale(innerMargin);
  const int gap = scale(controlGap);
  const int contentTop = scale(groupContentTop);

  int top = toolBarHeight;
  place(groupBox2_, side, top, width - 2 * side, scale(groupBox2Height));
  const int pictureSize = scale(pictureButtonSize);
  const int tempWidth = scale(tempButtonWidth);
  const int tempLeft = width - side - inner - tempWidth;
  place(speedButton1_, side + inner, top + contentTop, pictureSize, pictureSize);
  const int editLeft = side + inner + pictureSize + gap;
  const int editHeight_ = scale(editHeight);
  place(edit2_, editLeft, top + contentTop + (pictureSize - editHeight_) / 2, tempLeft - gap - editLeft, editHeight_);
  place(speedButton2_, tempLeft, top + contentTop, tempWidth, pictureSize);

  top += scale(groupBox2Height);
  place(groupBox1_, side, top, width - 2 * side, scale(groupBox1Height));
  RECT comboRect = {};
  GetWindowRect(overwrite_, &comboRect);
  int comboHeight = comboRect.bottom - comboRect.top;
  if (comboHeight <= 0 || comboHeight > scale(dropDownHeight)) comboHeight = editHeight_;
  const int comboWidth = scale(overwriteWidth);
  const int comboLeft = width - side - inner - comboWidth;
  const int rowMiddle = top + contentTop + scale(checkBoxHeight) / 2 + scale(1);
  // A drop-down list's height is that of its opened list; the closed box
  // takes the height its font needs.
  place(overwrite_, comboLeft, rowMiddle - comboHeight / 2, comboWidth, scale(dropDownHeight));
  const int labelWidth = scale(label2Width);
  const int labelLeft = comboLeft - scale(4) - labelWidth;
  place(label2_, labelLeft, rowMiddle - comboHeight / 2, labelWidth, comboHeight);
  place(usedir_, side + inner, rowMiddle - scale(checkBoxHeight) / 2, labelLeft - gap - side - inner,
        scale(checkBoxHeight));

  top += scale(groupBox1Height);
  place(listView_, 0, top, width, height - statusHeight - top);
  place.finish();
  placeProgressBar();
}

void EngineWindow::placeProgressBar() {
  if (statusBar_ == nullptr || progressBar_ == nullptr) return;
  RECT panel;
  if (!SendMessageW(statusBar_, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&panel))) return;
  // The last panel runs under the size grip, which the bar would cover.
  if ((GetWindowLongW(window_, GWL_STYLE) & WS_MAXIMIZE) == 0) {
    RECT bar;
    GetClientRect(statusBar_, &bar);
    panel.right = std::min<LONG>(panel.right, bar.right - GetSystemMetrics(SM_CXVSCROLL));
  }
  SetWindowPos(progressBar_, nullptr, panel.left + scale(2), panel.top + scale(2),
               std::max(0, static_cast<int>(panel.right - panel.left) - scale(5)),
               std::max(0, static_cast<int>(panel.bottom - panel.top) - scale(3)), SWP_NOZORDER | SWP_NOACTIVATE);
}

void EngineWindow::onGetMinMaxInfo(MINMAXINFO& limits) const {
  limits.ptMinTrackSize.x = scale(minimumWidth);
  limits.ptMinTrackSize.y = scale(minimumHeight);
}

// --- Events --------------------------------------------------------------


void EngineWindow::releaseResources() {
  // After the children are gone: they use the font and the image list to the
  // end. The list view shares the image list and the tool bar never owns it.
  if (font_ != nullptr) {
    DeleteObject(font_);
    font_ = nullptr;
  }
  if (imageList_ != nullptr) {
    ImageList_Destroy(imageList_);
    imageList_ = nullptr;
  }
  if (chooseFolderIcon_ != nullptr) {
    DestroyIcon(chooseFolderIcon_);
    chooseFolderIcon_ = nullptr;
  }
  toolBar_ = groupBox2_ = speedButton1_ = edit2_ = speedButton2_ = nullptr;
  groupBox1_ = usedir_ = label2_ = overwrite_ = listView_ = statusBar_ = progressBar_ = nullptr;
}

void EngineWindow::onCommand(int id, int code) {
  switch (id) {
    case idInfos1: run([this] { form_.Infos1.Click(); }); return;
    case idExit1: run([this] { form_.Exit1.Click(); }); return;
    case idExtraire1: run([this] { form_.extraire1.Click(); }); return;
    case idExtrairetout1: run([this] { form_.extrairetout1.Click(); }); return;
    case idToolButton2: run([this] { form_.ToolButton2.Click(); }); return;
    case idToolButton4: run([this] { form_.ToolButton4.Click(); }); return;
    case idSpeedButton1:
      if (code == BN_CLICKED) run([this] { form_.SpeedButton1.Click(); });
      return;
    case idSpeedButton2:
      if (code == BN_CLICKED) run([this] { form_.SpeedButton2.Click(); });
      return;
    case idEdit2:
      if (code == EN_CHANGE && !pushing_) {
        shown_.edit2 = form_.Edit2.Text = windowText(edit2_);
        synchronise();
      }
      return;
    case idUsedir:
      if (code == BN_CLICKED && !pushing_) {
        shown_.usedirChecked = form_.usedir.Checked =
            SendMessageW(usedir_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        synchronise();
      }
      return;
    case idOverwrite:
      if (code == CBN_SELCHANGE && !pushing_) {
        shown_.overwriteIndex = form_.overwrite.ItemIndex =
            static_cast<int>(SendMessageW(overwrite_, CB_GETCURSEL, 0, 0));
        synchronise();
      }
      return;
  }
}

LRESULT EngineWindow::onNotify(const NMHDR& header) {
  if (header.code != LVN_ITEMCHANGED || header.hwndFrom != listView_ || pushing_) return 0;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  if ((change.uChanged & LVIF_STATE) == 0 || ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) == 0) {
    return 0;
  }
  if (change.iItem < 0) {
    pullAllSelections();
  } else {
    pullSelection(change.iItem, (change.uNewState & LVIS_SELECTED) != 0);
  }
  return 0;
}

const std::string* EngineWindow::hintFor(const NMHDR& request) {
  const UINT flags = reinterpret_cast<const NMTTDISPINFOW&>(request).uFlags;
  if ((flags & TTF_IDISHWND) != 0) {
    HWND tool = reinterpret_cast<HWND>(request.idFrom);
    if (tool == speedButton1_) return &form_.SpeedButton1.Hint;
    if (tool == speedButton2_) return &form_.SpeedButton2.Hint;
  } else if (request.idFrom == idToolButton2) {
    return &form_.ToolButton2.Hint;
  } else if (request.idFrom == idToolButton4) {
    return &form_.ToolButton4.Hint;
  }
  return nullptr;
}

void EngineWindow::pullSelection(int row, bool selected) {
  TListView& list = form_.ListView1;
  if (row < 0 || static_cast<std::size_t>(row) >= list.Count()) return;
  run([this, row, selected] {
    TListView& list = form_.ListView1;
    // The control may still lack rows that wait for their batch; apart from
    // them it shows what the list holds.
    const bool onlyRowsWaiting = list.Count() >= shown_.listCount &&
                                 list.Revision() - shown_.listRevision == list.Count() - shown_.listCount;
    const std::size_t before = list.Revision();
    list.SetSelected(static_cast<std::size_t>(row), selected);
    // The control already shows this change; only a handler that changed
    // the list further makes the next synchronisation rebuild it.
    if (onlyRowsWaiting && list.Revision() == before + 1) shown_.listRevision += 1;
  });
}

void EngineWindow::pullAllSelections() {
  TListView& list = form_.ListView1;
  const int count = static_cast<int>(std::min<std::size_t>(list.Count(), shown_.listCount));
  for (int row = 0; row < count; ++row) {
    const bool selected = (SendMessageW(listView_, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    if (selected != list.Item(static_cast<std::size_t>(row)).Selected) pullSelection(row, selected);
  }
}

void EngineWindow::onContextMenu(HWND from, LPARAM position) {
  if (from != listView_ && !IsChild(listView_, from)) {
    DefWindowProcW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(from), position);
    return;
  }
  run(form_.PopupMenu1Popup);
  POINT point = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  if (position == -1) {
    // From the keyboard: below the focused row, else below the column
    // headers (which lie inside the list's client area).
    point = {0, 0};
    RECT header;
    if (GetWindowRect(reinterpret_cast<HWND>(SendMessageW(listView_, LVM_GETHEADER, 0, 0)), &header)) {
      point.y = header.bottom - header.top;
    }
    const int row = static_cast<int>(SendMessageW(listView_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    RECT rowRect = {};
    rowRect.left = LVIR_LABEL;
    if (row >= 0 && SendMessageW(listView_, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rowRect))) {
      point = {rowRect.left, rowRect.bottom};
    }
    ClientToScreen(listView_, &point);
  }
  TrackPopupMenu(popupMenu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, window_, nullptr);
}

// --- From the objects to the controls --------------------------------------

void EngineWindow::push(bool all, bool busy) {
  pushText(window_, shown_.caption, form_.Caption, all);
  pushToolBar(all);
  pushDestinationGroup(all);
  pushOptionsGroup(all);
  pushColumns(all);
  pushList(busy);
  pushStatusBar(all);
  pushProgressBar(all);
  ShownMenuItem* menus = shown_.menus;
  pushMenuItem(menuBar_, 0, form_.Options1, menus[0], all);
  pushMenuItem(optionsMenu_, idInfos1, form_.Infos1, menus[1], all);
  pushMenuItem(optionsMenu_, idExit1, form_.Exit1, menus[2], all);
  pushMenuItem(popupMenu_, idExtraire1, form_.extraire1, menus[3], all);
  pushMenuItem(popupMenu_, idExtrairetout1, form_.extrairetout1, menus[4], all);
}

void EngineWindow::pushToolBar(bool all) {
  Shown& shown = shown_;
  if (differs(shown.toolButton2Enabled, form_.ToolButton2.Enabled, all)) {
    SendMessageW(toolBar_, TB_ENABLEBUTTON, idToolButton2, MAKELPARAM(form_.ToolButton2.Enabled, 0));
  }
  if (differs(shown.toolButton4Enabled, form_.ToolButton4.Enabled, all)) {
    SendMessageW(toolBar_, TB_ENABLEBUTTON, idToolButton4, MAKELPARAM(form_.ToolButton4.Enabled, 0));
  }
  if (differs(shown.toolButton2Image, form_.ToolButton2.ImageIndex, all)) {
    SendMessageW(toolBar_, TB_CHANGEBITMAP, idToolButton2, MAKELPARAM(form_.ToolButton2.ImageIndex, 0));
  }
  if (differs(shown.toolButton4Image, form_.ToolButton4.ImageIndex, all)) {
    SendMessageW(toolBar_, TB_CHANGEBITMAP, idToolButton4, MAKELPARAM(form_.ToolButton4.ImageIndex, 0));
  }
}

void EngineWindow::pushDestinationGroup(bool all) {
  Shown& shown = shown_;
  pushText(groupBox2_, shown.groupBox2, form_.GroupBox2.Caption, all);
  if (differs(shown.speedButton1Enabled, form_.SpeedButton1.Enabled, all)) {
    EnableWindow(speedButton1_, form_.SpeedButton1.Enabled);
  }
  pushText(speedButton2_, shown.speedButton2Caption, form_.SpeedButton2.Caption, all);
  if (differs(shown.speedButton2Enabled, form_.SpeedButton2.Enabled, all)) {
    EnableWindow(speedButton2_, form_.SpeedButton2.Enabled);
  }
  pushText(edit2_, shown.edit2, form_.Edit2.Text, all);
}

void EngineWindow::pushOptionsGroup(bool all) {
  Shown& shown = shown_;
  pushText(groupBox1_, shown.groupBox1, form_.GroupBox1.Caption, all);
  pushText(usedir_, shown.usedirCaption, form_.usedir.Caption, all);
  if (differs(shown.usedirChecked, form_.usedir.Checked, all)) {
    SendMessageW(usedir_, BM_SETCHECK, form_.usedir.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  pushText(label2_, shown.label2, form_.Label2.Caption, all);
  const bool itemsChanged = differs(shown.overwriteItems, form_.overwrite.Items, all);
  if (itemsChanged) {
    SendMessageW(overwrite_, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : form_.overwrite.Items) {
      SendMessageW(overwrite_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(utf16::Wide(item).c_str()));
    }
  }
  if (differs(shown.overwriteIndex, form_.overwrite.ItemIndex, all || itemsChanged)) {
    SendMessageW(overwrite_, CB_SETCURSEL, static_cast<WPARAM>(form_.overwrite.ItemIndex), 0);
  }
}

void EngineWindow::pushColumns(bool all) {
  const std::vector<TListColumn>& columns = form_.ListView1.Columns;
  std::vector<TListColumn>& shown = shown_.columns;
  // A column new to the control has no width shown yet.
  const std::size_t known = shown.size();
  shown.resize(columns.size());
  for (std::size_t column = known; column < shown.size(); ++column) shown[column].Width = -1;
  for (std::size_t column = 0; column < columns.size(); ++column) {
    LVCOLUMNW format = {};
    utf16::Wide caption(columns[column].Caption);
    if (differs(shown[column].Caption, columns[column].Caption, all)) {
      format.mask |= LVCF_TEXT;
      format.pszText = caption.data();
    }
    if (differs(shown[column].Width, columns[column].Width, all)) {
      format.mask |= LVCF_WIDTH;
      format.cx = scale(columns[column].Width);
    }
    if (format.mask != 0) SendMessageW(listView_, LVM_SETCOLUMNW, column, reinterpret_cast<LPARAM>(&format));
  }
}

void EngineWindow::pushStatusBar(bool all) {
  const std::vector<TStatusPanel>& panels = form_.StatusBar1.Panels;
  std::vector<TStatusPanel>& shown = shown_.panels;
  // The parts change with the number of panels or the width of one.
  bool partsChanged = all || shown.size() != panels.size();
  for (std::size_t panel = 0; !partsChanged && panel < panels.size(); ++panel) {
    partsChanged = shown[panel].Width != panels[panel].Width;
  }
  if (partsChanged) {
    shown.resize(panels.size());
    // As many parts as a status bar takes; the last panel reaches the
    // right edge, as a VCL status bar's does.
    int edges[maximumParts];
    const std::size_t count = std::min<std::size_t>(panels.size(), maximumParts);
    int edge = 0;
    for (std::size_t panel = 0; panel < panels.size(); ++panel) {
      shown[panel].Width = panels[panel].Width;
      edge += scale(panels[panel].Width);
      if (panel < count) edges[panel] = panel + 1 == count ? -1 : edge;
    }
    if (count != 0) SendMessageW(statusBar_, SB_SETPARTS, count, reinterpret_cast<LPARAM>(edges));
    placeProgressBar();
  }
  for (std::size_t panel = 0; panel < panels.size(); ++panel) {
    if (differs(shown[panel].Caption, panels[panel].Caption, all || partsChanged)) {
      SendMessageW(statusBar_, SB_SETTEXTW, panel, reinterpret_cast<LPARAM>(utf16::Wide(panels[panel].Caption).c_str()));
    }
  }
}

void EngineWindow::pushProgressBar(bool all) {
  const TProgressBar& progress = form_.ProgressBar1;
  const bool minChanged = differs(shown_.progressMin, progress.Min, all);
  const bool maxChanged = differs(shown_.progressMax, progress.Max, all);
  if (minChanged || maxChanged) SendMessageW(progressBar_, PBM_SETRANGE32, progress.Min, progress.Max);
  if (differs(shown_.progressPosition, progress.Position, all || minChanged || maxChanged)) {
    SendMessageW(progressBar_, PBM_SETPOS, progress.Position, 0);
  }
}

void EngineWindow::pushList(bool batchRows) {
  const TListView& list = form_.ListView1;
  const std::size_t revision = list.Revision();
  const std::size_t count = list.Count();
  if (revision == shown_.listRevision && count == shown_.listCount) return;
  // Every change raises the revision by one, and so does every added row:
  // when the two grew alike, rows were only added at the end, and only
  // those are inserted.
  if (count >= shown_.listCount && revision - shown_.listRevision == count - shown_.listCount) {
    // Each insertion has the list drawn again at the next pump; a listing
    // that pumps once per entry would spend its time drawing.
    const DWORD now = GetTickCount();
    if (batchRows && now - rowsPushedAt_ < rowBatchMilliseconds) return;
    rowsPushedAt_ = now;
    // One update of the scroll bars and one redraw for the whole batch.
    SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
    for (std::size_t row = shown_.listCount; row < count; ++row) insertRow(row);
    SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(listView_, nullptr, FALSE);
  } else {
    SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(listView_, LVM_DELETEALLITEMS, 0, 0);
    SendMessageW(listView_, LVM_SETITEMCOUNT, count, 0);
    for (std::size_t row = 0; row < count; ++row) insertRow(row);
    SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(listView_, nullptr, TRUE);
  }
  shown_.listRevision = revision;
  shown_.listCount = count;
}

void EngineWindow::insertRow(std::size_t row) {
  const TListItem& item = form_.ListView1.Item(row);
  LVITEMW entry = {};
  entry.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  entry.iItem = static_cast<int>(row);
  utf16::Wide caption(item.Caption);
  entry.pszText = caption.data();
  entry.iImage = item.ImageIndex;
  entry.state = item.Selected ? LVIS_SELECTED : 0;
  entry.stateMask = LVIS_SELECTED;
  const LRESULT index = SendMessageW(listView_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry));
  if (index < 0) return;
  for (std::size_t sub = 0; sub < item.SubItems.size(); ++sub) {
    LVITEMW text = {};
    text.iSubItem = static_cast<int>(sub + 1);
    utf16::Wide subItem(item.SubItems[sub]);
    text.pszText = subItem.data();
    SendMessageW(listView_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text));
  }
}

}  // namespace ui::win32
