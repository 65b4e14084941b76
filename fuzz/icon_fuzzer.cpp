// libFuzzer target: every input is taken as the .ico file a sender gives
// morvane with --icon, and what the builder makes of it is driven through:
// the file read, and when it is taken, its images made the icon of a
// resource section laid out as the engine's (a program icon group over
// three images, a second group over a fourth).
//
// Beyond what the sanitizers see, the target aborts when an image taken is
// not the input's bytes at the place the file's directory gives, when the
// new group does not list every image under the ids the images were added
// under, when the second group's image is lost or an id is used twice, or
// when anything but the icon changed.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "fuzz/fuzz_support.h"
#include "rewriter/icon_file.h"

namespace {

[[noreturn]] void broken(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  fuzz_support::report("icon_fuzzer", format, args);
  va_end(args);
  std::abort();
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  return little_endian::get32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}
std::uint16_t get16(const std::string& bytes, std::size_t at) {
  return little_endian::get16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// An icon group of `ids`, each entry's other fields zero.
std::string group(const std::vector<std::uint16_t>& ids) {
  std::string bytes("\0\0\1\0", 4);
  bytes += static_cast<char>(ids.size());
  bytes += '\0';
  for (std::uint16_t id : ids) {
    bytes += std::string(12, '\0');
    bytes += static_cast<char>(id & 0xFF);
    bytes += static_cast<char>(id >> 8);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  IconFile icon;
  if (!ParseIconFile(file, icon).empty()) {
    if (!icon.Images.empty()) broken("a refused file left %zu images", icon.Images.size());
    return 0;
  }
  const std::size_t count = get16(file, 4);
  if (icon.Images.size() != count) broken("%zu images taken of %zu", icon.Images.size(), count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = 6 + 16 * k;
    const std::uint32_t length = get32(file, entry + 8), offset = get32(file, entry + 12);
    if (icon.Images[k].Bytes != file.substr(offset, length)) broken("image %zu is not the file's bytes", k + 1);
  }

  // The engine's layout: group 100 over images 1 to 3, group 101 over 4,
  // and a resource of another type.
  const std::string image = "image", program = group({1, 2, 3}), button = group({4}), other = "manifest";
  TResourceSection section;
  auto hold = [&](std::uint32_t type, std::uint32_t id, const std::string& bytes) {
    section.AddResource(TResourceid::Numeric(type), TResourceid::Numeric(id), TResourceid::Numeric(1033), 0,
                        TSad::Memory(reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()))),
                        static_cast<std::uint32_t>(bytes.size()));
  };
  for (std::uint32_t id = 1; id <= 4; ++id) hold(3, id, image);
  hold(14, 100, program);
  hold(14, 101, button);
  hold(24, 1, other);
  const std::vector<TOrder> orders = ReplaceIconOrders(section, icon);
  for (const TOrder& order : orders) CarryOutOrder(section, order);

  std::map<std::uint32_t, std::string> images, groups;
  std::size_t others = 0;
  for (const TResource& resource : section.Resources) {
    const std::string bytes(reinterpret_cast<const char*>(resource.Source.Data), resource.Size);
    if (resource.Language != 1033) broken("a resource in language %u", resource.Language);
    std::map<std::uint32_t, std::string>* kind =
        resource.Type.Number == 3 ? &images : resource.Type.Number == 14 ? &groups : nullptr;
    if (kind == nullptr) {
      ++others;
      continue;
    }
    if (!kind->emplace(resource.Id.Number, bytes).second) broken("id %u used twice", resource.Id.Number);
  }
  if (others != 1) broken("%zu resources of other types, expected the one", others);
  if (groups.size() != 2 || groups[101] != button) broken("the second group changed");
  if (images.count(4) == 0 || images[4] != image) broken("the second group's image is lost");
  if (images.size() != count + 1) broken("%zu images, expected %zu and the second group's", images.size(), count);
  const std::string& made = groups[100];
  if (made.size() != 6 + 14 * count || get16(made, 4) != count) broken("the new group lists %zu bytes", made.size());
  std::set<std::uint16_t> listed;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint16_t id = get16(made, 6 + 14 * k + 12);
    if (id == 4 || id == 0 || !listed.insert(id).second) broken("the new group lists id %u", id);
    if (images[id] != icon.Images[k].Bytes) broken("RT_ICON %u is not image %zu", id, k + 1);
    if (std::memcmp(made.data() + 6 + 14 * k, file.data() + 6 + 16 * k, 12) != 0) {
      broken("the group's entry %zu differs from the file's", k + 1);
    }
  }
  return 0;
}
