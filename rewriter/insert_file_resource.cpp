/*
 * Carries out changes to a program's resources by rebuilding the whole file under a temporary name
 * and renaming it over the output. The order builders only fill in a TOrder; RewriteResources
 * measures and unpacks the program, asks the planner for orders, applies them one by one and
 * saves. Inserting a file is the case of a planner that returns one fixed order. Errors go through
 * FatalError, except in LengthOf, which returns a status.
 */
#include "rewriter/insert_file_resource.h"

#include <cstdio>

#include "common/paths.h"
#include "common/pe_format.h"
#include "platform/replace_file.h"

#include "rewriter/exe_image.h"
#include "rewriter/fatal_error.h"

// `length` is written only when the result is `measured`; otherwise the caller's value stays as it
// was.
TFileLength LengthOf(const std::string& path, std::uint32_t& length) {
  std::FILE* stream = OpenFileStream(path, "rb");
  if (stream == nullptr) return TFileLength::cannotOpen;
  // Where long has 32 bits, a file of 2 GiB or more cannot be measured this
  // way: the seek or the tell fails, and the file is refused all the same.
  long end = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
  std::fclose(stream);
  // The negative case is tested first, since -1 cast to unsigned would be a huge length rather
  // than a failure.
  if (end < 0 || static_cast<unsigned long>(end) > MaximumFileSize) return TFileLength::tooLarge;
  length = static_cast<std::uint32_t>(end);
  return TFileLength::measured;
}

std::uint32_t MeasureFile(const std::string& path, const char* role) {
  std::uint32_t length = 0;
  switch (LengthOf(path, length)) {
    case TFileLength::cannotOpen:
      // FatalError does not return, so this case cannot run into the next one.
      FatalError(std::string("Cannot open the ") + role + " " + path);
    case TFileLength::tooLarge:
      FatalError(std::string("The ") + role + " " + path + " is 2 GiB or larger, which a program cannot hold");
    case TFileLength::measured:
      break;
  }
  return length;
}

namespace {

TOrder addition(TResourceid type, TResourceid id, const std::string& origin) {
  TOrder order;
  order.Add = true;
  order.Type = std::move(type);
  order.Id = std::move(id);
  order.Origin = origin;
  return order;
}

}  // namespace

TOrder AddFileOrder(TResourceid type, TResourceid id, const std::string& fileName, const std::string& origin) {
  TOrder order = addition(std::move(type), std::move(id), origin);
  order.FileName = fileName;
  return order;
}

TOrder AddBytesOrder(TResourceid type, TResourceid id, std::uint16_t language, std::string bytes,
                     const std::string& origin) {
  TOrder order = addition(std::move(type), std::move(id), origin);
  order.Language = TResourceid::Numeric(language);
  // Copies of the order share this one buffer, so handing orders around in vectors neither
  // duplicates the bytes nor moves them.
  order.Bytes = std::make_shared<const std::string>(std::move(bytes));
  return order;
}

TOrder RemoveOrder(TResourceid type, TResourceid id, TResourceid language, const std::string& origin) {
  TOrder order;
  order.Remove = true;
  order.Type = std::move(type);
  order.Id = std::move(id);
  order.Language = std::move(language);
  order.Origin = origin;
  return order;
}

void CarryOutOrder(TResourceSection& section, const TOrder& order) {
  // Equal flags mean that the order asks for nothing or for both at once. Only a removal may leave
  // type or id unset, where it matches all of them.
  if (order.Add == order.Remove || (order.Add && (order.Type.Unset || order.Id.Unset))) {
    FatalError("Net yet implemented order: " + order.Origin);
  }
  if (order.Remove) {
    section.RemoveResources(order.Type, order.Id, order.Language);
    return;
  }
  if (order.Language.Number > 0xFFFF) FatalError("Language " + Hex(order.Language.Number) + " is out of range: " + order.Origin);
  const TResourceid language = TResourceid::Numeric(order.Language.Unset ? 0 : order.Language.Number);
  // This tests the pointer, not the length: an order with an empty string still adds a resource of
  // 0 bytes and does not fall back to FileName.
  if (order.Bytes) {
    if (order.Bytes->size() >= MaximumFileSize) FatalError("A resource of 2 GiB or more cannot be added: " + order.Origin);
    // The packer only reads through the location: the bytes stay const.
    auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(order.Bytes->data()));
    section.AddResource(order.Type, order.Id, language, order.CodePage, TSad::Memory(data),
                        static_cast<std::uint32_t>(order.Bytes->size()));
    return;
  }
  // The file is only measured here. The section gets a reference to it, so it must stay unchanged
  // until the image has been saved.
  const std::uint32_t size = MeasureFile(order.FileName, "file to insert");
  section.AddResource(order.Type, order.Id, language, order.CodePage, TSad(order.FileName, 0), size);
}

void InsertFileResource(const std::string& exePath, const std::string& filePath, std::uint32_t resourceId) {
  InsertFileResource(exePath, filePath, resourceId, exePath);
}

void InsertFileResource(const std::string& exePath, const std::string& filePath, std::uint32_t resourceId,
                        const std::string& outputPath) {
  const TOrder order =
      AddFileOrder(TResourceid::Numeric(pe::rcdataType), TResourceid::Numeric(resourceId), filePath, "inproc");
  // Capturing by reference is enough because the planner is called before RewriteResources
  // returns.
  RewriteResources(exePath, outputPath, [&order](const TResourceSection&) { return std::vector<TOrder>{order}; });
}

void RewriteResources(const std::string& exePath, const std::string& outputPath, const TOrderPlanner& plan) {
  // Derived from the output path, not from `exePath`, so the unfinished file belongs to the output
  // even when the two differ.
  const std::string temporary = paths::changeExtension(outputPath, ".exe.temp");
  const std::uint32_t length = MeasureFile(exePath, "program");
  {
    TExeImage image(TSad(exePath, 0), length);
    image.Unpack();
    if (image.ResourceSection == nullptr) FatalError(exePath + ": the program has no resource section (.rsrc)");
    // The resource list must be read before the planner runs, since planners such as
    // ReplaceIconOrders choose ids from what it holds.
    image.ResourceSection->Unpack();

    // The orders hold the bytes they add until the image is saved.
    const std::vector<TOrder> orders = plan(*image.ResourceSection);
    // Sequence matters: an addition may use an id that an earlier removal has freed.
    for (const TOrder& order : orders) CarryOutOrder(*image.ResourceSection, order);
    // The block ends the life of the image and the orders before the rename below, which may
    // replace the very file the image was read from.
    image.Save(TSad(temporary, 0));
  }

  // One rename puts the complete file in place; until it succeeds the
  // program file is the one we read.
  RegisterCleanupFile(temporary);
  std::string why;
  if (!RenameReplacing(temporary, outputPath, why)) FatalError("Cannot replace " + outputPath + ": " + why);
  // After the rename nothing is left under the temporary name, so a later FatalError has no
  // business removing it.
  ForgetCleanupFile(temporary);
}
