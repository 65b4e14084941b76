// The engine is built without exceptions (cmake/engine_flavour.cmake), and
// libstdc++'s own versions of what follows would bring the whole exception
// machinery back: its operator new throws std::bad_alloc, its
// std::__throw_* helpers build and throw exception objects, and its
// terminate handler demangles type names (some 45 KB). Here each of them
// says what went wrong and ends the process with status 3, as abort()
// does. The engine's own errors never come this way: they travel as status
// codes; this is reached only when memory runs out or a library
// precondition fails.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dll_search.h"
#include "runtime/checksums.h"

namespace {

[[noreturn]] void fail(const char* what) {
  // An unattended run writes its messages to standard error and must never
  // wait for a click; the window has no console and gets a box.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN) {
    std::fflush(stdout);
    DWORD written;
    WriteFile(error, what, static_cast<DWORD>(std::strlen(what)), &written, nullptr);
    WriteFile(error, "\r\n", 2, &written, nullptr);
  } else {
    MessageBoxA(nullptr, what, "selvik", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
  // Nothing is unwound or flushed further: the state that led here cannot
  // be trusted to run destructors.
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}

// Whatever the library met, the person in front of the box can do nothing
// about it but report it; one text says so for all of it.
constexpr char internalError[] = "Internal error: selvik cannot go on.";

void* allocate(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }

}  // namespace

void* operator new(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) fail("Out of memory.");
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// Every function libstdc++'s functexcept.o defines, so that it is never
// linked in (a second definition of any of them would clash).
namespace std {
void __throw_bad_exception() { fail(internalError); }
void __throw_bad_alloc() { fail("Out of memory."); }
void __throw_bad_array_new_length() { fail("Out of memory."); }
void __throw_bad_cast() { fail(internalError); }
void __throw_bad_typeid() { fail(internalError); }
// libstdc++'s texts name its own internals ("basic_string::_M_create"):
// ignored, they are not carried by every program either, as the calls need
// not pass them.
void __throw_logic_error(const char*) { fail(internalError); }
void __throw_domain_error(const char*) { fail(internalError); }
void __throw_invalid_argument(const char*) { fail(internalError); }
void __throw_length_error(const char*) { fail(internalError); }
void __throw_out_of_range(const char*) { fail(internalError); }
void __throw_out_of_range_fmt(const char*, ...) { fail(internalError); }
void __throw_runtime_error(const char*) { fail(internalError); }
void __throw_range_error(const char*) { fail(internalError); }
void __throw_overflow_error(const char*) { fail(internalError); }
void __throw_underflow_error(const char*) { fail(internalError); }
void __throw_bad_function_call() { fail(internalError); }
}  // namespace std

extern "C" void __cxa_pure_virtual() { fail(internalError); }
extern "C" void __cxa_deleted_virtual() { fail(internalError); }

namespace __gnu_cxx {
void __verbose_terminate_handler() { fail(internalError); }
}  // namespace __gnu_cxx

// zlib's checksums, small. zlib's own CRC-32 carries 5 KB of precomputed
// tables (9 KB for x64) and its Adler-32 an unrolled loop, in every program
// produced; the engine's CRC-32 (runtime/checksums.cpp) computes its tables
// on first use. With these defined, the linker takes neither of zlib's
// objects. The zip reader checks every entry's CRC-32 through crc32(); raw
// deflate streams never call adler32(), which inflate() refers to for zlib
// streams.
extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* bytes, uInt length) {
  if (bytes == nullptr) return 0;
  return runtime::crc32Update(static_cast<std::uint32_t>(crc), bytes, length);
}

// inflate() allocates through these when the caller gives no allocator;
// zlib's own come with its table of error messages, which only its
// compression and gzip code read.
extern "C" voidpf zcalloc(voidpf, unsigned items, unsigned size) { return std::calloc(items, size); }
extern "C" void zcfree(voidpf, voidpf block) { std::free(block); }

extern "C" uLong ZEXPORT adler32(uLong adler, const Bytef* bytes, uInt length) {
  if (bytes == nullptr) return 1;
  const std::uint32_t base = 65521;
  std::uint32_t a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  while (length > 0) {
    // 5552 bytes is the most that cannot overflow b before the reduction.
    uInt block = length < 5552 ? length : 5552;
    length -= block;
    for (; block > 0; --block) {
      a += *bytes++;
      b += a;
    }
    a %= base;
    b %= base;
  }
  return (b << 16) | a;
}

// The program's entry point, in place of MinGW's start-up code (some 6 KB
// with its TLS, pseudo-relocation, floating-point and signal support and
// their two sections, none of which the engine uses). What remains is what
// WinMain relies on: msvcrt's argument vector (__argc, __argv), the
// constructors of static objects, the show state the program was
// started with, and exit(), which runs the destructors and atexit functions
// and flushes the standard streams. The DLL search is narrowed first, before
// msvcrt or any constructor of ours runs.
extern "C" {
struct StartupInformation {
  int newMode;
};
int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                          StartupInformation* information);
void __cdecl __set_app_type(int type);

// Static destructors are registered through atexit(), which MinGW's start-up
// code defines; msvcrt's _onexit keeps the same list for exit().
int __cdecl atexit(void (*function)()) { return _onexit(reinterpret_cast<_onexit_t>(function)) != nullptr ? 0 : -1; }

// The linker's lists of constructors and destructors: a count (or -1) first,
// then the functions, then a null. MinGW's __main walks them the same way,
// from a pointer of its own in the file's writable .data, which the x86
// engine has no other use for.
extern void (*__CTOR_LIST__[])();
extern void (*__DTOR_LIST__[])();

void __cdecl runDestructors() {
  for (void (**destructor)() = __DTOR_LIST__ + 1; *destructor != nullptr; ++destructor) (*destructor)();
}

// In reverse order, as the linker lists them last first.
void runConstructors() {
  std::size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (; count > 0; --count) __CTOR_LIST__[count]();
  atexit(runDestructors);
}

[[noreturn]] void selvikStart() {
  platform::narrowDllSearch();
  __set_app_type(2);  // a window program: msvcrt's own errors go to a box
  int argc;
  char** argv;
  char** environment;
  StartupInformation information = {0};
  __getmainargs(&argc, &argv, &environment, 0, &information);
  runConstructors();
  // The W forms, as the rest of the engine calls: each other name costs an
  // import.
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  char noArguments[] = "";
  std::exit(WinMain(GetModuleHandleW(nullptr), nullptr, noArguments, show));
}
}
