/*
 * Translates between two layouts of one icon directory: the .ico file, whose entries point at
 * images by file offset, and the icon group resource, whose entries name them by id. Parsing
 * checks each entry's bounds and image header before copying its bytes, and reports a problem as
 * text, an empty string meaning success. ReplaceIconOrders works only from the resources already
 * read: it changes nothing itself but returns removals followed by additions, which the caller
 * must carry out in that order. It stops through FatalError only when the 16-bit ids run out.
 */
#include "rewriter/icon_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "common/pe_format.h"
#include "rewriter/fatal_error.h"

namespace {

using pe::Field;

// The file starts with ICONDIR and one ICONDIRENTRY an image; an
// RT_GROUP_ICON resource holds the same directory with the file offset of
// each entry replaced by a 16-bit RT_ICON id (GRPICONDIRENTRY).
struct IconDirectory {
  using Reserved = Field<0, 2>;
  using Type = Field<Reserved::end, 2>;
  using Count = Field<Type::end, 2>;
  static constexpr std::uint32_t size = 6;
};
// Each field starts where the one before it ends, so this check catches a wrong width in any of
// them: 2 + 2 + 2 = 6.
static_assert(IconDirectory::Count::end == IconDirectory::size, "an icon directory takes 6 bytes");

struct IconEntryCommon {
  using Width = Field<0, 1>;
  using Height = Field<Width::end, 1>;
  using ColorCount = Field<Height::end, 1>;
  using Reserved = Field<ColorCount::end, 1>;
  using Planes = Field<Reserved::end, 2>;
  using BitCount = Field<Planes::end, 2>;
  using BytesInRes = Field<BitCount::end, 4>;
};
struct IconFileEntry : IconEntryCommon {
  using ImageOffset = Field<BytesInRes::end, 4>;
  static constexpr std::uint32_t size = 16;
};
static_assert(IconFileEntry::ImageOffset::end == IconFileEntry::size, "an .ico entry takes 16 bytes");
struct IconGroupEntry : IconEntryCommon {
  using Id = Field<BytesInRes::end, 2>;
  static constexpr std::uint32_t size = 14;
};
static_assert(IconGroupEntry::Id::end == IconGroupEntry::size, "an icon group entry takes 14 bytes");

constexpr std::uint16_t iconType = 1;    // 2 is a cursor
constexpr std::uint32_t rtIcon = pe::iconType;
constexpr std::uint32_t rtGroupIcon = pe::groupIconType;

// The array also holds the terminating zero of the literal, so comparisons give the length 8
// themselves instead of using sizeof.
const char pngSignature[] = "\x89PNG\r\n\x1a\n";
// The smallest header of a bitmap image in an icon: BITMAPINFOHEADER.
constexpr std::uint32_t bitmapInfoHeaderSize = 40;

// Field F of the structure at `at`; the caller has checked it lies inside.
template <class F>
typename F::Value read(const std::string& bytes, std::size_t at) {
  return pe::detail::load<F>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at + F::offset);
}

template <class F>
void write(std::string& bytes, std::size_t at, typename F::Value value) {
  // As with read, nothing is checked here: `at` plus the field's offset and width must lie inside
  // `bytes`, which must not be empty.
  pe::detail::store<F>(reinterpret_cast<std::uint8_t*>(&bytes[0]) + at + F::offset, value);
}

// Returns an empty string for an image that can be stored. Only the start is looked at: the PNG
// signature, or a bitmap header whose own size field is plausible. The pixels are not checked.
std::string imageProblem(const std::string& image) {
  if (image.size() >= 8 && std::memcmp(image.data(), pngSignature, 8) == 0) return {};
  if (image.size() >= bitmapInfoHeaderSize) {
    const std::uint32_t header = little_endian::get32(reinterpret_cast<const std::uint8_t*>(image.data()));
    // The first four bytes of a bitmap header give its size. Larger headers than the smallest are
    // accepted as long as the image holds them: 124 passes in an image of 1000 bytes but not in
    // one of 100.
    if (header >= bitmapInfoHeaderSize && header <= image.size()) return {};
  }
  return "it is neither a bitmap nor a PNG image";
}

// The RT_ICON ids an icon group lists; a damaged group lists what its bytes
// hold.
std::vector<std::uint16_t> groupIds(const std::string& group) {
  std::vector<std::uint16_t> ids;
  if (group.size() < IconDirectory::size) return ids;
  const std::uint32_t count = read<IconDirectory::Count>(group, 0);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = IconDirectory::size + static_cast<std::size_t>(k) * IconGroupEntry::size;
    // Stops at the first entry that is not whole. A group of 25 bytes that claims 2 images needs 6
    // + 2 * 14 = 34, so only the first id is returned.
    if (at + IconGroupEntry::size > group.size()) break;
    ids.push_back(read<IconGroupEntry::Id>(group, at));
  }
  return ids;
}

// The images of an icon file, or why it is not one (`icon` then holds the
// images read before the fault).
std::string readIconFile(const std::string& bytes, IconFile& icon) {
  if (bytes.size() < IconDirectory::size) return "it is too short to be an icon file";
  if (read<IconDirectory::Reserved>(bytes, 0) != 0) return "it does not start as an icon file does";
  const std::uint16_t type = read<IconDirectory::Type>(bytes, 0);
  if (type == 2) return "it is a cursor file, not an icon file";
  if (type != iconType) return "it does not start as an icon file does";
  const std::uint32_t count = read<IconDirectory::Count>(bytes, 0);
  if (count == 0) return "it holds no image";
  // The end of the directory is also the lowest offset an image may have: with 3 images it is 6 +
  // 3 * 16 = 54.
  const std::uint64_t directoryEnd = IconDirectory::size + static_cast<std::uint64_t>(count) * IconFileEntry::size;
  if (directoryEnd > bytes.size()) return "its directory of " + std::to_string(count) + " images is cut short";
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = IconDirectory::size + static_cast<std::size_t>(k) * IconFileEntry::size;
    const std::string which = "image " + std::to_string(k + 1) + " of " + std::to_string(count);
    const std::uint32_t size = read<IconFileEntry::BytesInRes>(bytes, at);
    const std::uint32_t offset = read<IconFileEntry::ImageOffset>(bytes, at);
    if (size == 0) return which + " is empty";
    // The offset is compared with the file size before the subtraction, which could otherwise wrap
    // around. In a file of 100 bytes, an image at 90 with size 20 is refused because only 10 bytes
    // are left.
    if (offset < directoryEnd || offset > bytes.size() || size > bytes.size() - offset) {
      return which + " lies outside the file";
    }
    IconImage image;
    image.Width = read<IconFileEntry::Width>(bytes, at);
    image.Height = read<IconFileEntry::Height>(bytes, at);
    image.ColorCount = read<IconFileEntry::ColorCount>(bytes, at);
    image.Reserved = read<IconFileEntry::Reserved>(bytes, at);
    image.Planes = read<IconFileEntry::Planes>(bytes, at);
    image.BitCount = read<IconFileEntry::BitCount>(bytes, at);
    image.Bytes = bytes.substr(offset, size);
    const std::string problem = imageProblem(image.Bytes);
    if (!problem.empty()) return which + ": " + problem;
    icon.Images.push_back(std::move(image));
  }
  return {};
}

}  // namespace

std::string ParseIconFile(const std::string& bytes, IconFile& icon) {
  icon.Images.clear();
  // Reading into a local keeps the images found before a fault from reaching the caller, whose
  // `icon` has already been emptied.
  IconFile parsed;
  const std::string problem = readIconFile(bytes, parsed);
  if (problem.empty()) icon = std::move(parsed);
  return problem;
}

// `ids` must hold at least one id for each image, in the same order; the lengths are not compared.
// The image count must fit the 16-bit field, as it does for an icon that ParseIconFile has read.
std::string IconGroupBytes(const IconFile& icon, const std::vector<std::uint16_t>& ids) {
  // The zero fill also supplies the directory's Reserved field, which is not written below and
  // which ReadIconGroup requires to be 0. Two images take 6 + 2 * 14 = 34 bytes.
  std::string group(IconDirectory::size + icon.Images.size() * IconGroupEntry::size, '\0');
  write<IconDirectory::Type>(group, 0, iconType);
  write<IconDirectory::Count>(group, 0, static_cast<std::uint16_t>(icon.Images.size()));
  for (std::size_t k = 0; k < icon.Images.size(); ++k) {
    const IconImage& image = icon.Images[k];
    const std::size_t at = IconDirectory::size + k * IconGroupEntry::size;
    write<IconGroupEntry::Width>(group, at, image.Width);
    write<IconGroupEntry::Height>(group, at, image.Height);
    write<IconGroupEntry::ColorCount>(group, at, image.ColorCount);
    write<IconGroupEntry::Reserved>(group, at, image.Reserved);
    write<IconGroupEntry::Planes>(group, at, image.Planes);
    write<IconGroupEntry::BitCount>(group, at, image.BitCount);
    write<IconGroupEntry::BytesInRes>(group, at, static_cast<std::uint32_t>(image.Bytes.size()));
    write<IconGroupEntry::Id>(group, at, ids[k]);
  }
  return group;
}

std::string ReadIconGroup(const std::string& group, std::vector<IconGroupImage>& images) {
  images.clear();
  if (group.size() < IconDirectory::size || read<IconDirectory::Reserved>(group, 0) != 0 ||
      read<IconDirectory::Type>(group, 0) != iconType) {
    return "it does not start as an icon group does";
  }
  const std::uint32_t count = read<IconDirectory::Count>(group, 0);
  if (count == 0) return "it lists no image";
  // The size test above has shown that the directory fits, so the subtraction cannot wrap. Since
  // the whole list is checked before the loop, `images` stays empty on every failure.
  if (static_cast<std::uint64_t>(count) * IconGroupEntry::size > group.size() - IconDirectory::size) {
    return "its list of " + std::to_string(count) + " images is cut short";
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = IconDirectory::size + static_cast<std::size_t>(k) * IconGroupEntry::size;
    IconGroupImage image;
    const std::uint8_t width = read<IconGroupEntry::Width>(group, at);
    const std::uint8_t height = read<IconGroupEntry::Height>(group, at);
    // The stored width and height are single bytes, which cannot hold 256; 0 stands for it.
    image.Width = width == 0 ? 256 : width;
    image.Height = height == 0 ? 256 : height;
    image.BitCount = read<IconGroupEntry::BitCount>(group, at);
    image.Id = read<IconGroupEntry::Id>(group, at);
    images.push_back(image);
  }
  return {};
}

std::vector<TOrder> ReplaceIconOrders(const TResourceSection& section, const IconFile& icon) {
  const TResourceid groupType = TResourceid::Numeric(rtGroupIcon);
  const TResourceid imageType = TResourceid::Numeric(rtIcon);
  // Explorer shows the group that sorts first in the resource directory.
  const TResource* first = section.FirstOfType(groupType);
  // The new group takes over the id and language of the old one, so code that loads the icon by
  // that id still finds it.
  const TResourceid groupId = first != nullptr ? first->Id : TResourceid::Numeric(1);
  const std::uint16_t language = first != nullptr ? first->Language : 0;

  // `replaced` holds the image ids listed by the outgoing group in any language, `keptByOthers`
  // those listed by other groups, and `taken` the ids still in use after the removals. If the
  // first group lists 1, 2 and 3 and another lists 3, then 1 and 2 are removed and 3 stays.
  std::set<std::uint16_t> replaced, keptByOthers, taken;
  for (const TResource& resource : section.Resources) {
    if (resource.Type == groupType) {
      for (std::uint16_t id : groupIds(resource.ReadBytes())) (resource.Id == groupId ? replaced : keptByOthers).insert(id);
    }
  }
  std::vector<TOrder> orders;
  // Removals come first because the new images may reuse the ids they free; a removal carried out
  // later would erase the new image. The unset language matches all languages.
  orders.push_back(RemoveOrder(groupType, groupId, TResourceid(), "the program's icon group"));
  for (std::uint16_t id : replaced) {
    if (keptByOthers.count(id) == 0) {
      orders.push_back(RemoveOrder(imageType, TResourceid::Numeric(id), TResourceid(), "an image of the program's icon"));
    }
  }
  for (const TResource& resource : section.Resources) {
    const bool removed = replaced.count(static_cast<std::uint16_t>(resource.Id.Number)) != 0 &&
                         keptByOthers.count(static_cast<std::uint16_t>(resource.Id.Number)) == 0;
    // Ids given as text or above 16 bits cannot clash with a new image's id, so they are left out.
    // An image that no group lists still counts as taken.
    if (resource.Type == imageType && !resource.Id.HasText() && resource.Id.Number <= 0xFFFF && !removed) {
      taken.insert(static_cast<std::uint16_t>(resource.Id.Number));
    }
  }

  // RT_ICON ids are 16-bit (the group lists them so) and 0 is no id.
  std::vector<std::uint16_t> ids;
  // Moves only upwards, so no id is given out twice. With 3 taken, four images get 1, 2, 4 and 5.
  std::uint32_t next = 1;
  for (const IconImage& image : icon.Images) {
    while (next <= 0xFFFF && taken.count(static_cast<std::uint16_t>(next)) != 0) ++next;
    if (next > 0xFFFF) FatalError("The program has no room for " + std::to_string(icon.Images.size()) + " more icon images");
    ids.push_back(static_cast<std::uint16_t>(next));
    orders.push_back(AddBytesOrder(imageType, TResourceid::Numeric(next), language, image.Bytes, "an image of the icon"));
    ++next;
  }
  // The group is built last because it needs the ids chosen above, in the order of the images.
  orders.push_back(AddBytesOrder(groupType, groupId, language, IconGroupBytes(icon, ids), "the icon group"));
  return orders;
}
