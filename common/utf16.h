// Windows only. Text inside the programs is UTF-8 on every system; the
// system calls take UTF-16, so it is converted at the call and nowhere else.
// Small texts (names, captions, paths within the classic limit) convert into
// a buffer on the stack: the engine is copied into every program made, and
// std::wstring's code would ship with each of them.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace utf16 {

// A zero-ended UTF-16 copy of a UTF-8 text. Bytes that are not UTF-8 become
// U+FFFD: what reaches the system is then visibly wrong rather than another
// valid name.
class Wide {
 public:
  explicit Wide(const std::string& text) { assign(text.data(), text.size()); }
  explicit Wide(const char* text) { assign(text, text != nullptr ? std::strlen(text) : 0); }
  ~Wide() { release(); }
  Wide(const Wide&) = delete;
  Wide& operator=(const Wide&) = delete;

  const wchar_t* c_str() const { return data_; }
  wchar_t* data() { return data_; }
  int length() const { return length_; }

  // Replaces the text; used by the long-path form below.
  void assign(const char* text, std::size_t size) {
    release();
    length_ = 0;
    data_ = small_;
    small_[0] = L'\0';
    if (size == 0 || size > 0x7FFFFFF0) return;
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    if (needed <= 0) return;
    if (!reserve(needed)) return;
    length_ = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), data_, needed);
    data_[length_] = L'\0';
  }

  // Room for `count` characters and the terminator; false when memory
  // cannot be had (the text is then empty).
  bool reserve(int count) {
    if (count < smallSize) return true;
    auto* large = static_cast<wchar_t*>(std::malloc((static_cast<std::size_t>(count) + 1) * sizeof(wchar_t)));
    if (large == nullptr) return false;
    std::memcpy(large, data_, (static_cast<std::size_t>(length_) + 1) * sizeof(wchar_t));
    release();
    data_ = large;
    return true;
  }

  void setLength(int length) {
    length_ = length;
    data_[length] = L'\0';
  }

 private:
  void release() {
    if (data_ != small_) std::free(data_);
    data_ = small_;
  }

  static constexpr int smallSize = MAX_PATH + 8;
  wchar_t small_[smallSize];
  wchar_t* data_ = small_;
  int length_ = 0;
};

// The UTF-8 text of `length` UTF-16 units (-1: up to the terminator).
// Unpaired surrogates, which Windows lets names hold, become U+FFFD.
inline std::string narrow(const wchar_t* text, int length = -1) {
  if (text == nullptr || length == 0) return std::string();
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], needed, nullptr, nullptr);
  if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// A path for the file-system calls. Paths that reach the classic limit are
// made full and given the \\?\ form, which takes them up to 32767
// characters: CreateDirectoryW stops at 248 (room left for an 8.3 name),
// the other calls at 260.
class Path : public Wide {
 public:
  explicit Path(const std::string& path) : Wide(path) {
    if (length() < classicLimit) return;
    const wchar_t* text = c_str();
    if (text[0] == L'\\' && text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.') && text[3] == L'\\') return;
    // The full form also settles "." and ".." steps and slashes, which the
    // \\?\ form would take literally.
    const DWORD fullLength = GetFullPathNameW(text, 0, nullptr, nullptr);
    if (fullLength == 0) return;
    Wide full("");
    if (!full.reserve(static_cast<int>(fullLength) + 8)) return;
    const DWORD got = GetFullPathNameW(text, fullLength, full.data() + 8, nullptr);
    if (got == 0 || got >= fullLength) return;
    wchar_t* start = full.data() + 8;
    int length = static_cast<int>(got);
    // \\server\share\... becomes \\?\UNC\server\share\...; C:\... becomes \\?\C:\...
    if (start[0] == L'\\' && start[1] == L'\\') {
      start += 2 - 8;
      std::memcpy(start, L"\\\\?\\UNC\\", 8 * sizeof(wchar_t));
      length += 8 - 2;
    } else {
      start -= 4;
      std::memcpy(start, L"\\\\?\\", 4 * sizeof(wchar_t));
      length += 4;
    }
    if (!reserve(length)) return;
    std::memmove(data(), start, static_cast<std::size_t>(length) * sizeof(wchar_t));
    setLength(length);
  }

 private:
  static constexpr int classicLimit = MAX_PATH - 12;
};

}  // namespace utf16
