// libFuzzer target: every input is taken as a program file, written to a
// private scratch folder beside a small data file, and the rewriter inserts
// the data file into it as RCDATA 1 (InsertFileResource), as morvane does
// with a zip.
//
// The rewriter stops every error through FatalError; the target installs a
// reporter that throws, so that a stop ends the call instead of the process.
// A stop must carry a message and leave the program file as it was, byte for
// byte, and nothing else in the folder. A conversion that completes must
// leave exactly the two files, and the program file must:
//   - hold the data file's bytes as RCDATA 1, found by the engine's own
//     reader (extractor/pe_resource.h, findRcdata1);
//   - have PE headers that parse: e_lfanew, the headers and the section
//     table inside the file and inside SizeOfHeaders, every section's raw
//     data inside the file, SizeOfImage equal to the end of the last
//     section aligned to SectionAlignment, the resource directory entry on
//     the resource section, a CheckSum that is either 0 or right;
//   - keep what the input had right: section order and non-overlap in memory
//     and in the file, file alignment, addresses equal to file offsets below
//     a page of SectionAlignment; every section other than the resource
//     section with its name, sizes, characteristics and bytes (but the debug
//     directory's file offsets), and its address unless it is discardable
//     and after the resources, with the data directories into it following
//     it; the DOS stub and the bytes after the last section (an overlay);
//     every resource of the input other than RCDATA 1 language 0 with the
//     same type, name, language, code page and bytes (when the input's
//     resource tree reads strictly), with no resource added but the new one;
//     resource directories sorted (names first, then ascending ids), as the
//     loader's binary search needs.
// Beyond that, two Windows rules that Linux does not enforce: a file open in
// the process cannot be removed or replaced (remove, unlink and rename are
// checked against /proc/self/fd), and no file of the folder stays open once
// the call has returned.
//
// The rewriter finds its resource section by name (the last one called
// .rsrc); an input whose resource directory entry is elsewhere is a finding
// of its own (rsrc-directory-mismatch) and skips the resource checks. An
// input with a section of VirtualSize 0 reports what that causes under the
// tag virtual-size-zero, one with FileAlignment above SectionAlignment under
// file-alignment-above-section.
//
// Any broken promise aborts with a line that starts "rewriter_fuzzer:".
// REWRITER_FUZZER_VERBOSE=1 says what became of each input,
// REWRITER_FUZZER_OUTPUT=FILE keeps the program made of the last one.
// SELVIK_FUZZ_TOLERATE=tag,... lets through the findings that carry those
// tags (fuzz/regressions/README.md) while they await a fix.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "extractor/pe_resource.h"
#include "fuzz/fuzz_support.h"
#include "rewriter/fatal_error.h"
#include "rewriter/insert_file_resource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The file inserted: 37 bytes, none of them zero, that appear nowhere in a
// seed.
const std::uint8_t dataBytes[37] = {'m', 'o', 'r', 'v', 'a', 'n', 'e', '-', 'f', 'u', 'z', 'z', '-',
                                    'd', 'a', 't', 'a', '!', 0x01, 0x02, 0xFE, 0xFF, 0x7F, 0x80, 0x55,
                                    0xAA, 'P', 'K', 0x05, 0x06, 'z', 'i', 'p', '?', 0x11, 0x22, 0x33};

std::string scratchFolder;  // canonical: no symbolic links, as /proc/self/fd shows it
std::string programPath;
std::string dataPath;
bool insideCall = false;

using fuzz_support::tolerated;

[[noreturn]] void broken(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  fuzz_support::report("rewriter_fuzzer", format, args);
  va_end(args);
  __builtin_trap();
}

// Set while the input has a known root cause that several checks see: their
// findings then carry its tag (and the check's own in the message).
const char* rootCause = nullptr;
const char* const rootCauseShows[] = {"rcdata-missing", "rcdata-wrong", "size-of-image", "resource-directory",
                                      "directories", "resources", "resource-tree", "memory-order", "sections"};

// A finding with a tag: aborts unless the tag is tolerated.
void finding(const char* tag, const char* format, ...) {
  const char* seen = nullptr;
  if (rootCause != nullptr) {
    for (const char* shown : rootCauseShows) {
      if (std::strcmp(shown, tag) == 0) seen = tag;
    }
  }
  if (seen != nullptr) tag = rootCause;
  if (tolerated(tag)) return;
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "rewriter_fuzzer: [%s] ", tag);
  if (seen != nullptr) std::fprintf(stderr, "(%s) ", seen);
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  std::fflush(stderr);
  __builtin_trap();
}

// --- Files -------------------------------------------------------------

struct FatalStop {
  std::string message;
};

void throwingReporter(const std::string& message) { throw FatalStop{message}; }

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    broken("cannot write %s", path.c_str());
  }
}

bool readFile(const std::string& path, Bytes& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.insert(out.end(), block, block + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::vector<std::string> folderEntries() {
  std::vector<std::string> names;
  DIR* dir = opendir(scratchFolder.c_str());
  if (dir == nullptr) broken("cannot list %s", scratchFolder.c_str());
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void clearFolder() {
  for (const std::string& name : folderEntries()) {
    const std::string path = scratchFolder + "/" + name;
    if (::unlink(path.c_str()) != 0) {
      // Only a folder the rewriter would never make; leave the run.
      broken("cannot remove %s", path.c_str());
    }
  }
}

void removeScratch() {
  if (scratchFolder.empty()) return;
  clearFolder();
  ::rmdir(scratchFolder.c_str());
}

// Paths of the scratch folder that some descriptor of the process has open,
// as /proc/self/fd shows them (" (deleted)" kept).
std::vector<std::string> openFilesInFolder() {
  std::vector<std::string> open;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) == own) continue;
    char target[PATH_MAX + 32];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, scratchFolder.c_str(), scratchFolder.size()) == 0 &&
        target[scratchFolder.size()] == '/') {
      open.push_back(target);
    }
  }
  closedir(dir);
  return open;
}

std::string absolute(const char* path) {
  if (path == nullptr) return "";
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// Windows refuses to remove or replace a file that is open (the C run-time
// opens without FILE_SHARE_DELETE): what succeeds here would fail there.
void checkNotOpen(const char* operation, const char* path) {
  if (!insideCall) return;
  const std::string wanted = absolute(path);
  if (std::getenv("REWRITER_FUZZER_VERBOSE") != nullptr) {
    std::fprintf(stderr, "rewriter_fuzzer: %s(%s): %zu file(s) of the folder open\n", operation, wanted.c_str(),
                 openFilesInFolder().size());
  }
  for (const std::string& open : openFilesInFolder()) {
    if (open == wanted) {
      finding("open-while-replaced", "%s(%s) while the file is open: Windows would refuse it", operation,
              wanted.c_str());
    }
  }
}

}  // namespace

// The rewriter's std::remove and std::rename reach these first.
extern "C" int remove(const char* path) {
  checkNotOpen("remove", path);
  using Fn = int (*)(const char*);
  static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "remove"));
  return next(path);
}

extern "C" int unlink(const char* path) {
  checkNotOpen("unlink", path);
  using Fn = int (*)(const char*);
  static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlink"));
  return next(path);
}

extern "C" int rename(const char* from, const char* to) {
  checkNotOpen("rename (source)", from);
  checkNotOpen("rename (target)", to);
  using Fn = int (*)(const char*, const char*);
  static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  return next(from, to);
}

namespace {

// --- PE headers ----------------------------------------------------------

std::uint32_t u16(const Bytes& b, std::uint64_t at) {
  return at + 2 <= b.size() ? (b[at] | b[at + 1] << 8) : 0;
}
std::uint32_t u32(const Bytes& b, std::uint64_t at) {
  return at + 4 <= b.size() ? (u16(b, at) | u16(b, at + 2) << 16) : 0;
}
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

struct Section {
  std::string name;
  std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
  std::uint64_t memoryEnd() const { return std::uint64_t(virtualAddress) + (virtualSize != 0 ? virtualSize : rawSize); }
};

struct Pe {
  bool parsed = false;
  std::string whyNot;
  bool plus = false;
  std::uint32_t peOffset = 0, optional = 0, optionalSize = 0, sectionTable = 0;
  std::uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0;
  std::uint32_t checksumAt = 0, checksum = 0, directoryCount = 0, resourceRva = 0, resourceSize = 0;
  std::vector<Section> sections;

  // Index of the section whose memory holds `rva`, or -1.
  int sectionAt(std::uint32_t rva) const {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      if (rva >= s.virtualAddress && rva < s.memoryEnd()) return static_cast<int>(i);
    }
    return -1;
  }
};

Pe parsePe(const Bytes& b) {
  Pe pe;
  auto fail = [&pe](const char* why) {
    pe.whyNot = why;
    return pe;
  };
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return fail("no MZ header");
  pe.peOffset = u32(b, 0x3C);
  if (std::uint64_t(pe.peOffset) + 24 > b.size()) return fail("e_lfanew out of the file");
  if (u32(b, pe.peOffset) != 0x00004550) return fail("no PE signature");
  const std::uint32_t count = u16(b, pe.peOffset + 6);
  pe.optionalSize = u16(b, pe.peOffset + 20);
  pe.optional = pe.peOffset + 24;
  const std::uint32_t magic = u16(b, pe.optional);
  if (magic != 0x10B && magic != 0x20B) return fail("bad optional header magic");
  pe.plus = magic == 0x20B;
  const std::uint32_t fixed = pe.plus ? 112 : 96;
  if (pe.optionalSize < fixed) return fail("optional header too short");
  if (std::uint64_t(pe.optional) + pe.optionalSize > b.size()) return fail("optional header out of the file");
  pe.sectionAlignment = u32(b, pe.optional + 32);
  pe.fileAlignment = u32(b, pe.optional + 36);
  pe.sizeOfImage = u32(b, pe.optional + 56);
  pe.sizeOfHeaders = u32(b, pe.optional + 60);
  pe.checksumAt = pe.optional + 64;
  pe.checksum = u32(b, pe.checksumAt);
  pe.directoryCount = u32(b, pe.optional + fixed - 4);
  if (pe.directoryCount > 2 && fixed + 24 <= pe.optionalSize) {
    pe.resourceRva = u32(b, pe.optional + fixed + 16);
    pe.resourceSize = u32(b, pe.optional + fixed + 20);
  }
  pe.sectionTable = pe.optional + pe.optionalSize;
  if (std::uint64_t(pe.sectionTable) + 40ull * count > b.size()) return fail("section table out of the file");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = pe.sectionTable + 40 * i;
    Section s;
    s.name.assign(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8));
    s.virtualSize = u32(b, at + 8);
    s.virtualAddress = u32(b, at + 12);
    s.rawSize = u32(b, at + 16);
    s.rawPointer = u32(b, at + 20);
    s.characteristics = u32(b, at + 36);
    pe.sections.push_back(s);
  }
  pe.parsed = true;
  return pe;
}

// The standard PE checksum: the folded sum of the file's 16-bit words, its
// CheckSum field taken as zero, plus the file's length.
// The checker's own loops are left out of the coverage feedback: they say
// nothing about the rewriter, and instrumented they would cost more than it.
__attribute__((no_sanitize("coverage"))) std::uint32_t peChecksum(const Bytes& b, std::uint32_t checksumAt) {
  const std::uint8_t* p = b.data();
  const std::size_t n = b.size();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += p[i] | p[i + 1] << 8;
  if (n % 2 != 0) sum += p[n - 1];
  // The CheckSum field counts as zero.
  for (std::uint64_t i = checksumAt; i < std::uint64_t(checksumAt) + 4 && i < n; ++i) {
    sum -= i % 2 == 0 ? p[i] : p[i] << 8;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(n);
}

// Properties that a sound input has and the rewriter must keep; each is
// checked on the output only when the input has it.
struct Shape {
  bool headersInside = false;     // table end <= SizeOfHeaders <= first raw data
  bool rawInside = false;         // every section's raw data inside the file
  bool memoryOrdered = false;     // ascending, non-overlapping, contiguous addresses
  bool fileOrdered = false;       // raw data ascending and non-overlapping
  bool imageSizeRight = false;    // SizeOfImage = aligned end of the last section
  bool fileAligned = false;       // raw pointers and sizes multiples of FileAlignment
  bool checksumRight = false;     // CheckSum 0 or right
  bool flat = false;              // SectionAlignment below a page and every address equal to its file offset,
                                  // which the loader then requires
};

Shape shapeOf(const Pe& pe, const Bytes& b) {
  Shape shape;
  if (!pe.parsed) return shape;
  const std::uint64_t tableEnd = pe.sectionTable + 40ull * pe.sections.size();
  shape.headersInside = tableEnd <= pe.sizeOfHeaders && pe.sizeOfHeaders <= b.size();
  shape.rawInside = true;
  shape.fileAligned = pe.fileAlignment != 0;
  for (const Section& s : pe.sections) {
    if (s.rawSize == 0) continue;
    if (std::uint64_t(s.rawPointer) + s.rawSize > b.size()) shape.rawInside = false;
    if (s.rawPointer < pe.sizeOfHeaders) shape.headersInside = false;
    if (pe.fileAlignment != 0 && (s.rawPointer % pe.fileAlignment != 0)) shape.fileAligned = false;
  }
  shape.memoryOrdered = pe.sectionAlignment != 0 && !pe.sections.empty();
  shape.fileOrdered = true;
  std::uint64_t lastRawEnd = 0;
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const Section& s = pe.sections[i];
    if (shape.memoryOrdered) {
      if (s.virtualAddress % pe.sectionAlignment != 0) shape.memoryOrdered = false;
      if (i > 0 && s.virtualAddress != alignUp(pe.sections[i - 1].memoryEnd(), pe.sectionAlignment)) {
        shape.memoryOrdered = false;
      }
    }
    if (s.rawSize != 0) {
      if (s.rawPointer < lastRawEnd) shape.fileOrdered = false;
      lastRawEnd = std::uint64_t(s.rawPointer) + s.rawSize;
    }
  }
  shape.imageSizeRight = pe.sectionAlignment != 0 && !pe.sections.empty() &&
                         pe.sizeOfImage == alignUp(pe.sections.back().memoryEnd(), pe.sectionAlignment);
  shape.checksumRight = pe.checksum == 0 || pe.checksum == peChecksum(b, pe.checksumAt);
  shape.flat = pe.sectionAlignment < 0x1000;
  for (const Section& s : pe.sections) shape.flat = shape.flat && s.virtualAddress == s.rawPointer;
  return shape;
}

// --- Resource trees ------------------------------------------------------

// A type or id: numeric, or a UTF-16 name.
struct Name {
  bool text = false;
  std::uint32_t number = 0;
  std::u16string units;
  bool operator<(const Name& o) const {
    return std::tie(text, number, units) < std::tie(o.text, o.number, o.units);
  }
  bool operator==(const Name& o) const { return text == o.text && number == o.number && units == o.units; }
  std::string show() const {
    if (!text) return std::to_string(number);
    std::string s = "\"";
    for (char16_t c : units) s += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
    return s + "\"";
  }
};

struct Resource {
  Name type, id;
  std::uint32_t language = 0, codePage = 0;
  Bytes bytes;
  bool operator<(const Resource& o) const {
    return std::tie(type, id, language, codePage, bytes) < std::tie(o.type, o.id, o.language, o.codePage, o.bytes);
  }
  bool operator==(const Resource& o) const {
    return type == o.type && id == o.id && language == o.language && codePage == o.codePage && bytes == o.bytes;
  }
  std::string show() const {
    return "type " + type.show() + " id " + id.show() + " language " + std::to_string(language) + " code page " +
           std::to_string(codePage) + ", " + std::to_string(bytes.size()) + " bytes";
  }
};

// Reads the whole resource tree strictly: every directory, name and data
// entry inside the section that holds the directory entry's address, data in
// some section's raw data, three levels, no directory reached twice.
class TreeReader {
 public:
  TreeReader(const Pe& pe, const Bytes& b) : pe_(pe), b_(b) {}

  bool read(std::vector<Resource>& out, std::string& why) {
    if (pe_.resourceRva == 0) {
      out.clear();
      return true;  // no resources at all
    }
    const int index = pe_.sectionAt(pe_.resourceRva);
    if (index < 0) return (why = "resource directory in no section", false);
    const Section& s = pe_.sections[index];
    base_ = s.rawPointer + (pe_.resourceRva - s.virtualAddress);
    const std::uint64_t rawEnd = std::uint64_t(s.rawPointer) + std::min(s.rawSize, s.virtualSize != 0 ? s.virtualSize : s.rawSize);
    if (base_ >= rawEnd || rawEnd > b_.size()) return (why = "resource directory outside raw data", false);
    limit_ = rawEnd - base_;
    Name none;
    if (!directory(0, 0, none, none, out)) return (why = why_, false);
    return true;
  }

  // Whether every directory reached holds named entries first, sorted, then
  // ids in strictly ascending order.
  bool sorted = true;
  std::string unsorted;

 private:
  bool inside(std::uint64_t offset, std::uint64_t length) const { return offset + length <= limit_; }

  bool nameAt(std::uint32_t field, Name& name) {
    if ((field & 0x80000000u) == 0) {
      name.number = field;
      return true;
    }
    const std::uint32_t at = field & 0x7FFFFFFFu;
    if (!inside(at, 2)) return (why_ = "name outside the section", false);
    const std::uint32_t units = u16(b_, base_ + at);
    if (!inside(at + 2, 2ull * units)) return (why_ = "name outside the section", false);
    name.text = true;
    for (std::uint32_t i = 0; i < units; ++i) name.units.push_back(static_cast<char16_t>(u16(b_, base_ + at + 2 + 2 * i)));
    return true;
  }

  bool directory(std::uint32_t offset, int level, const Name& type, const Name& id, std::vector<Resource>& out) {
    if (!visited_.insert(offset).second) return (why_ = "directory reached twice", false);
    if (!inside(offset, 16)) return (why_ = "directory outside the section", false);
    const std::uint32_t named = u16(b_, base_ + offset + 12), ids = u16(b_, base_ + offset + 14);
    const std::uint32_t count = named + ids;
    if (!inside(offset + 16, 8ull * count)) return (why_ = "directory entries outside the section", false);
    if ((entries_ += count) > 20000) return (why_ = "too many entries", false);
    Name previous;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = base_ + offset + 16 + 8ull * i;
      const std::uint32_t field = u32(b_, at), target = u32(b_, at + 4);
      const bool isName = (field & 0x80000000u) != 0;
      if (isName != (i < named)) return (why_ = "named entries not first", false);
      if (level == 2) {
        if (isName) return (why_ = "named language", false);
        if (target & 0x80000000u) return (why_ = "directory at the language level", false);
        if (!inside(target, 16)) return (why_ = "data entry outside the section", false);
        Resource r;
        r.type = type;
        r.id = id;
        r.language = field;
        const std::uint32_t rva = u32(b_, base_ + target), size = u32(b_, base_ + target + 4);
        r.codePage = u32(b_, base_ + target + 8);
        // Empty data may sit right at the end of a section.
        int index = pe_.sectionAt(rva);
        if (index < 0 && size == 0 && rva > 0) index = pe_.sectionAt(rva - 1);
        if (index < 0) return (why_ = "data in no section", false);
        const Section& s = pe_.sections[index];
        const std::uint64_t start = std::uint64_t(s.rawPointer) + (rva - s.virtualAddress);
        if (std::uint64_t(rva) + size > std::uint64_t(s.virtualAddress) + s.rawSize || start + size > b_.size()) {
          return (why_ = "data outside raw data", false);
        }
        r.bytes.assign(b_.begin() + start, b_.begin() + start + size);
        checkOrder(i, named, isName, field, Name{}, previous);
        previous.number = field;
        out.push_back(std::move(r));
        continue;
      }
      if ((target & 0x80000000u) == 0) return (why_ = "data entry above the language level", false);
      Name name;
      if (!nameAt(field, name)) return false;
      checkOrder(i, named, isName, field, name, previous);
      previous = name;
      if (!directory(target & 0x7FFFFFFFu, level + 1, level == 0 ? name : type, level == 1 ? name : id, out)) {
        return false;
      }
    }
    return true;
  }

  void checkOrder(std::uint32_t i, std::uint32_t named, bool isName, std::uint32_t field, const Name& name,
                  const Name& previous) {
    if (i == 0 || i == named || !sorted) return;
    const bool ascending = isName ? previous.units < name.units : previous.number < field;
    if (!ascending) {
      sorted = false;
      unsorted = isName ? "names out of order" : "ids out of order or repeated";
    }
  }

  const Pe& pe_;
  const Bytes& b_;
  std::uint64_t base_ = 0, limit_ = 0;
  std::set<std::uint32_t> visited_;
  std::uint32_t entries_ = 0;
  std::string why_;
};

// --- Checks --------------------------------------------------------------

void checkOutput(const Bytes& in, const Bytes& out) {
  const Pe before = parsePe(in);
  const Pe after = parsePe(out);

  // The rewriter rebuilds the last section named .rsrc (an earlier one is
  // data like any other). When the input's resource directory entry is not
  // the start of that section, the inserted resource cannot be where the
  // program's resources are looked up: the conversion should have been
  // refused. The resource checks say nothing
  // more then.
  bool directoryOnRsrc = false;
  std::uint32_t rsrcAddress = 0;
  int rsrcCount = 0;
  for (const Section& s : before.sections) {
    if (s.name == ".rsrc") {
      rsrcAddress = s.virtualAddress;
      ++rsrcCount;
    }
  }
  directoryOnRsrc = before.parsed && rsrcCount >= 1 && before.resourceRva == rsrcAddress;
  if (before.parsed && !directoryOnRsrc) {
    finding("rsrc-directory-mismatch",
            "converted although the resource directory entry (RVA 0x%X) is not the start of the last .rsrc section "
            "(%d such sections, the last at RVA 0x%X)",
            before.resourceRva, rsrcCount, rsrcAddress);
  }

  // A VirtualSize of 0 means SizeOfRawData to the loader.
  rootCause = nullptr;
  for (const Section& s : before.sections) {
    if (s.virtualSize == 0 && s.rawSize != 0) rootCause = "virtual-size-zero";
  }
  // An invalid image: raw data aligned to FileAlignment outgrow the
  // sections' addresses.
  if (before.parsed && before.fileAlignment > before.sectionAlignment) rootCause = "file-alignment-above-section";

  const std::uint8_t* found = nullptr;
  std::uint32_t length = 0;
  if (!directoryOnRsrc) {
    // Tolerated above: nothing to expect of the resources.
  } else if (!findRcdata1(out.data(), static_cast<std::uint32_t>(out.size()), found, length)) {
    finding("rcdata-missing", "the output holds no RCDATA 1 that the engine can find");
  } else if (length != sizeof dataBytes || std::memcmp(found, dataBytes, sizeof dataBytes) != 0) {
    finding("rcdata-wrong", "RCDATA 1 of the output is %u bytes, not the 37 inserted", length);
  }

  if (!after.parsed) {
    finding("headers", "the output's headers do not parse: %s", after.whyNot.c_str());
    return;
  }
  // Unconditional: what every program file the rewriter writes must be.
  const std::uint64_t tableEnd = after.sectionTable + 40ull * after.sections.size();
  if (tableEnd > out.size()) finding("headers", "section table beyond the end of the file");
  for (std::size_t i = 0; i < after.sections.size(); ++i) {
    const Section& s = after.sections[i];
    if (s.rawSize != 0 && std::uint64_t(s.rawPointer) + s.rawSize > out.size()) {
      finding("raw-outside", "section %zu (%s): raw data %u+%u beyond the file's %zu bytes", i, s.name.c_str(),
              s.rawPointer, s.rawSize, out.size());
    }
  }
  if (after.sections.empty()) {
    finding("headers", "the output has no section");
  } else if (after.sectionAlignment == 0 ||
             after.sizeOfImage != alignUp(after.sections.back().memoryEnd(), after.sectionAlignment)) {
    finding("size-of-image", "SizeOfImage 0x%X, but the last section ends at 0x%llX (SectionAlignment 0x%X)",
            after.sizeOfImage, static_cast<unsigned long long>(after.sections.back().memoryEnd()),
            after.sectionAlignment);
  }
  const int resourceIndex = after.sectionAt(after.resourceRva);
  if (!directoryOnRsrc) {
    // Tolerated above.
  } else if (after.resourceRva == 0 || resourceIndex < 0) {
    finding("resource-directory", "the resource directory entry (RVA 0x%X) lies in no section", after.resourceRva);
  } else {
    const Section& s = after.sections[resourceIndex];
    if (std::uint64_t(after.resourceRva) + after.resourceSize > s.memoryEnd()) {
      finding("resource-directory", "the resource directory (RVA 0x%X, 0x%X bytes) overruns section %s",
              after.resourceRva, after.resourceSize, s.name.c_str());
    }
    // The rebuilt section is all resource tree: an entry that says less
    // hides its end from readers that bound the tree by it (findRcdata1).
    if (after.resourceRva != s.virtualAddress || after.resourceSize < s.virtualSize) {
      finding("resource-directory", "the resource directory entry (RVA 0x%X, 0x%X bytes) does not cover the rebuilt "
              "section %s (RVA 0x%X, 0x%X bytes)", after.resourceRva, after.resourceSize, s.name.c_str(),
              s.virtualAddress, s.virtualSize);
    }
  }
  if (after.checksum != 0 && after.checksum != peChecksum(out, after.checksumAt)) {
    finding("checksum", "CheckSum 0x%08X, the file sums to 0x%08X", after.checksum, peChecksum(out, after.checksumAt));
  }

  // Kept from a sound input.
  if (!before.parsed) return;
  const Shape was = shapeOf(before, in), is = shapeOf(after, out);
  if (was.headersInside && !is.headersInside) {
    finding("headers-overlap", "the section table or SizeOfHeaders (0x%X) overlaps section data or the file's end",
            after.sizeOfHeaders);
  }
  if (was.rawInside && !is.rawInside) finding("raw-outside", "a section's raw data leaves the file");
  if (was.memoryOrdered && !is.memoryOrdered) finding("memory-order", "sections no longer follow each other in memory");
  if (was.fileOrdered && !is.fileOrdered) finding("file-order", "sections' raw data now overlap or go backwards");
  if (was.flat && was.fileOrdered && !is.flat) {
    finding("flat-image", "SectionAlignment 0x%X is below a page, yet a section's address no longer equals its "
            "file offset", after.sectionAlignment);
  }
  if (was.fileAligned && !is.fileAligned) finding("file-alignment", "a section's raw data is no longer aligned to FileAlignment");
  if (before.plus != after.plus) finding("headers", "the format changed between PE32 and PE32+");
  if (before.sectionAlignment != after.sectionAlignment || before.fileAlignment != after.fileAlignment) {
    finding("headers", "the alignments changed");
  }

  // Sections other than the resource section keep their names, sizes and
  // bytes, and their addresses unless they are discardable ones after it;
  // the data directories that point into them follow them.
  if (before.sections.size() != after.sections.size()) {
    finding("sections", "%zu sections in, %zu out", before.sections.size(), after.sections.size());
    return;
  }
  const int oldResource = before.sectionAt(before.resourceRva);
  const std::uint32_t directories = before.plus ? 112 : 96;
  const std::uint32_t debugRva = before.directoryCount > 6 ? u32(in, before.optional + directories + 48) : 0;
  const std::uint32_t debugSize = before.directoryCount > 6 ? u32(in, before.optional + directories + 52) : 0;
  bool pastResource = false;
  for (std::size_t i = 0; i < before.sections.size(); ++i) {
    const Section &a = before.sections[i], &b = after.sections[i];
    if (static_cast<int>(i) == oldResource || a.name == ".rsrc") {
      pastResource = true;
      continue;
    }
    const bool mayMove = pastResource && (a.characteristics & 0x02000000u) != 0;
    if (a.name != b.name || a.virtualSize != b.virtualSize || alignUp(a.rawSize, before.fileAlignment) != b.rawSize ||
        a.characteristics != b.characteristics || (!mayMove && a.virtualAddress != b.virtualAddress)) {
      finding("sections", "section %zu %s (RVA 0x%X, 0x%X/0x%X bytes) came out as %s (RVA 0x%X, 0x%X/0x%X bytes)", i,
              a.name.c_str(), a.virtualAddress, a.virtualSize, a.rawSize, b.name.c_str(), b.virtualAddress,
              b.virtualSize, b.rawSize);
    }
    // Raw bytes: the same but in the debug directory, whose file offsets
    // follow the data they point at.
    std::uint32_t common = std::min(a.rawSize, b.rawSize);
    if (std::uint64_t(a.rawPointer) + common > in.size() || std::uint64_t(b.rawPointer) + b.rawSize > out.size()) {
      common = 0;  // reported above, or refused by the rewriter
    }
    const bool same = common == 0 || std::memcmp(&in[a.rawPointer], &out[b.rawPointer], common) == 0;
    for (std::uint32_t k = 0; !same && k < common; ++k) {
      if (in[a.rawPointer + k] == out[b.rawPointer + k]) continue;
      const std::uint64_t rva = std::uint64_t(a.virtualAddress) + k;
      if (debugSize != 0 && rva >= debugRva && rva < std::uint64_t(debugRva) + debugSize) continue;
      finding("section-bytes", "section %zu %s: byte 0x%X changed from 0x%02X to 0x%02X", i, a.name.c_str(), k,
              in[a.rawPointer + k], out[b.rawPointer + k]);
      break;
    }
    const std::uint8_t* padding = common != 0 ? &out[b.rawPointer] : nullptr;
    for (std::uint32_t k = common; padding != nullptr && k < b.rawSize; ++k) {
      if (padding[k] != 0) {
        finding("section-bytes", "section %zu %s: padding byte 0x%X is not zero", i, a.name.c_str(), k);
        break;
      }
    }
    for (std::uint32_t j = 0; j < 16 && j < before.directoryCount; ++j) {
      if (j == 2 || j == 4) continue;
      const std::uint32_t address = u32(in, before.optional + directories + 8 * j);
      const std::uint32_t size = u32(in, before.optional + directories + 8 * j + 4);
      if (address < a.virtualAddress || address - a.virtualAddress >= a.virtualSize) continue;
      const std::uint32_t moved = b.virtualAddress + (address - a.virtualAddress);
      const std::uint32_t nowAddress = u32(out, after.optional + directories + 8 * j);
      const std::uint32_t nowSize = u32(out, after.optional + directories + 8 * j + 4);
      if (nowAddress != moved || nowSize != size) {
        finding("directories", "data directory %u (0x%X, %u bytes) in section %s came out as 0x%X, %u bytes", j,
                address, size, a.name.c_str(), nowAddress, nowSize);
      }
    }
  }

  // The DOS stub and the bytes after the last section's data (an overlay)
  // come through unchanged.
  if (u32(out, 0x3C) != before.peOffset || out.size() < before.peOffset || !std::equal(in.begin() + 64, in.begin() + before.peOffset, out.begin() + 64)) {
    finding("stub", "the DOS stub or e_lfanew changed");
  }
  std::uint64_t oldDataEnd = before.sectionTable + 40ull * before.sections.size(), newDataEnd = tableEnd;
  for (const Section& s : before.sections) {
    if (s.rawSize != 0) oldDataEnd = std::max<std::uint64_t>(oldDataEnd, std::uint64_t(s.rawPointer) + s.rawSize);
  }
  for (const Section& s : after.sections) {
    if (s.rawSize != 0) newDataEnd = std::max<std::uint64_t>(newDataEnd, std::uint64_t(s.rawPointer) + s.rawSize);
  }
  if (oldDataEnd < in.size()) {
    const std::uint64_t tail = in.size() - oldDataEnd;
    if (out.size() < newDataEnd + tail ||
        !std::equal(in.begin() + oldDataEnd, in.end(), out.end() - static_cast<std::ptrdiff_t>(tail))) {
      finding("tail", "the %llu bytes after the sections' data did not come through",
              static_cast<unsigned long long>(tail));
    }
  }

  // The resources: those of the input but RCDATA 1 in language 0, and the
  // new one.
  if (!directoryOnRsrc) return;
  std::vector<Resource> oldResources, newResources;
  std::string why;
  TreeReader oldTree(before, in);
  if (!oldTree.read(oldResources, why)) return;  // the input's tree is not sound enough to compare
  TreeReader newTree(after, out);
  if (!newTree.read(newResources, why)) {
    finding("resource-tree", "the output's resource tree does not read: %s", why.c_str());
    return;
  }
  std::set<std::tuple<Name, Name, std::uint32_t>> keys;
  bool duplicates = false;
  for (const Resource& r : oldResources) duplicates |= !keys.insert(std::make_tuple(r.type, r.id, r.language & 0xFFFF)).second;
  if (!newTree.sorted) {
    finding(duplicates ? "duplicates-kept" : "resource-order", "the output's resource directories are not sorted: %s%s",
            newTree.unsorted.c_str(), duplicates ? " (the input repeats a type, id and language)" : "");
  }
  auto expect = [&](bool truncate) {
    std::vector<Resource> expected;
    for (Resource r : oldResources) {
      if (truncate) r.language &= 0xFFFF;
      if (!r.type.text && r.type.number == 10 && !r.id.text && r.id.number == 1 && (r.language & 0xFFFF) == 0) continue;
      expected.push_back(r);
    }
    Resource inserted;
    inserted.type.number = 10;
    inserted.id.number = 1;
    inserted.bytes.assign(dataBytes, dataBytes + sizeof dataBytes);
    expected.push_back(inserted);
    std::sort(expected.begin(), expected.end());
    return expected;
  };
  std::sort(newResources.begin(), newResources.end());
  const std::vector<Resource> expected = expect(false);
  if (expected == newResources) return;
  if (expect(true) == newResources) {
    for (const Resource& r : oldResources) {
      if (r.language > 0xFFFF) {
        finding("language-truncated", "%s came out as language %u (cut to 16 bits)", r.show().c_str(),
                r.language & 0xFFFF);
      }
    }
    return;
  }
  std::vector<Resource> missing, extra;
  std::set_difference(expected.begin(), expected.end(), newResources.begin(), newResources.end(),
                      std::back_inserter(missing));
  std::set_difference(newResources.begin(), newResources.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  for (const Resource& r : missing) std::fprintf(stderr, "rewriter_fuzzer: expected, missing: %s\n", r.show().c_str());
  for (const Resource& r : extra) std::fprintf(stderr, "rewriter_fuzzer: found, not expected: %s\n", r.show().c_str());
  finding("resources", "the output's resources differ from the input's (%zu missing, %zu unexpected)", missing.size(),
          extra.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/morvane-fuzz.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) broken("cannot create a scratch folder from %s", pattern.c_str());
  char canonical[PATH_MAX];
  if (realpath(buffer.data(), canonical) == nullptr) broken("cannot resolve %s", buffer.data());
  scratchFolder = canonical;
  programPath = scratchFolder + "/program.exe";
  dataPath = scratchFolder + "/data.bin";
  std::atexit(removeScratch);
  SetFatalErrorReporter(throwingReporter);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Headers and the sections around the resources are what matter; large
  // inputs only slow the run down.
  if (size > (8u << 20)) return 0;
  clearFolder();
  writeFile(programPath, data, size);
  writeFile(dataPath, dataBytes, sizeof dataBytes);

  bool stopped = false;
  std::string message;
  insideCall = true;
  try {
    InsertFileResource(programPath, dataPath, 1);
  } catch (const FatalStop& stop) {
    stopped = true;
    message = stop.message;
  }
  insideCall = false;
  if (std::getenv("REWRITER_FUZZER_VERBOSE") != nullptr) {
    std::fprintf(stderr, "rewriter_fuzzer: %s%s\n", stopped ? "stopped: " : "converted", message.c_str());
  }

  const std::vector<std::string> open = openFilesInFolder();
  if (!open.empty()) {
    finding(stopped ? "open-after-stop" : "open-after-success", "%s is still open after the call %s", open[0].c_str(),
            stopped ? "stopped" : "returned");
  }
  const std::vector<std::string> entries = folderEntries();
  const std::vector<std::string> expected = {"data.bin", "program.exe"};
  if (entries != expected) {
    std::string list;
    for (const std::string& name : entries) list += " " + name;
    finding(stopped ? "left-behind-after-stop" : "left-behind", "the folder holds%s after a %s", list.c_str(),
            stopped ? ("stop (" + message + ")").c_str() : "completed conversion");
  }
  Bytes program, dataAfter;
  if (!readFile(dataPath, dataAfter) || dataAfter != Bytes(dataBytes, dataBytes + sizeof dataBytes)) {
    finding("data-changed", "the data file changed");
  }
  if (!readFile(programPath, program)) {
    finding("program-gone", "the program file is gone after a %s", stopped ? "stop" : "completed conversion");
    return 0;
  }
  if (stopped) {
    if (message.empty()) finding("empty-message", "stopped without a message");
    if (program.size() != size || (size > 0 && std::memcmp(program.data(), data, size) != 0)) {
      finding("changed-after-stop", "stopped (%s), yet the program file changed", message.c_str());
    }
    return 0;
  }
  // For a look at what a finding made: REWRITER_FUZZER_OUTPUT=FILE.
  if (const char* keep = std::getenv("REWRITER_FUZZER_OUTPUT")) writeFile(keep, program.data(), program.size());
  checkOutput(Bytes(data, data + size), program);
  return 0;
}
