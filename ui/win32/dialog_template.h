// An in-memory dialog template (DLGTEMPLATE and its items) for the dialogs
// built in code: the question box every program shows and the builder's
// Settings dialog.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace ui::win32 {
// Internal to each file that includes it: the engine's question box then
// compiles exactly as small as when the writer was its own.
namespace {

// The predefined window classes of the dialog items, by atom.
constexpr WORD buttonAtom = 0x0080;
constexpr WORD editAtom = 0x0081;
constexpr WORD staticAtom = 0x0082;
constexpr WORD comboBoxAtom = 0x0085;

// Words for a template laid out once, when compiling: a dialog whose items
// never change is then a constant in the program, with no code to build it.
// A capacity too small stops the compilation.
template <std::size_t capacity>
struct FixedWords {
  constexpr void push_back(WORD value) { values[count++] = value; }
  constexpr std::size_t size() const { return count; }
  constexpr WORD& operator[](std::size_t index) { return values[index]; }
  const WORD* data() const { return values; }

  alignas(DWORD) WORD values[capacity] = {};
  std::size_t count = 0;
};

// A DLGTEMPLATE with its items, laid out as the dialog manager reads it:
// WORD-sized fields, each item starting on a DWORD boundary. Places and
// sizes are in dialog units. Built while running into a vector, or when
// compiling into FixedWords.
template <class Words>
class BasicDialogTemplate {
 public:
  // Sized 100 x 50 until setSize: not zero, as wine gives a window created
  // empty no surface to draw into.
  constexpr void dialog(DWORD style, WORD itemCount, const wchar_t* font, WORD pointSize) {
    dword(style);
    dword(0);
    word(itemCount);
    word(0);
    word(0);
    word(100);
    word(50);
    word(0);  // no menu
    word(0);  // the standard dialog class
    word(0);  // title, set later
    word(pointSize);
    text(font);
  }

  // An item the dialog places itself once shown.
  constexpr void item(DWORD style, WORD id, WORD atom, const wchar_t* caption) {
    while (words_.size() % 2 != 0) words_.push_back(0);
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (int i = 0; i < 4; ++i) word(0);
    word(id);
    word(0xFFFF);  // a predefined class given by its atom
    word(atom);
    text(caption);
    word(0);  // no creation data
  }
  // An item at a place and of a size of its own; its class and caption
  // follow as above.
  constexpr void item(DWORD style, WORD id, WORD atom, const wchar_t* caption, WORD x, WORD y, WORD width, WORD height) {
    while (words_.size() % 2 != 0) words_.push_back(0);
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    const WORD place[] = {x, y, width, height};
    for (WORD value : place) word(value);
    word(id);
    word(0xFFFF);
    word(atom);
    text(caption);
    word(0);
  }

  // The dialog's size, once its items are laid out.
  constexpr void setSize(WORD width, WORD height) {
    words_[sizeAt] = width;
    words_[sizeAt + 1] = height;
  }

  const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  constexpr void word(WORD value) { words_.push_back(value); }
  constexpr void dword(DWORD value) {
    word(static_cast<WORD>(value & 0xFFFF));
    word(static_cast<WORD>(value >> 16));
  }
  constexpr void text(const wchar_t* value) {
    for (; *value != 0; ++value) word(static_cast<WORD>(*value));
    word(0);
  }

  // style, extended style (two words each), item count, x, y: then cx, cy.
  static constexpr std::size_t sizeAt = 7;

  // std::vector's storage is aligned for any fundamental type, which covers
  // the DWORD alignment the template needs; FixedWords asks for it.
  Words words_;
};

using DialogTemplate = BasicDialogTemplate<std::vector<WORD>>;

}  // namespace
}  // namespace ui::win32
