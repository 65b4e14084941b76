#include "rewriter/insert_file_resource.h"

#include <cstdio>

#include "common/pe_format.h"

#include "rewriter/exe_image.h"
#include "rewriter/fatal_error.h"
#include "rewriter/replace_file.h"

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  const std::size_t found = path.find_last_of(".\\:");
  if (found != std::string::npos && found > 0 && path[found] == '.') return path.substr(0, found) + extension;
  return path + extension;
}

TFileLength LengthOf(const std::string& path, std::uint32_t& length) {
  std::FILE* stream = OpenFileStream(path, "rb");
  if (stream == nullptr) return TFileLength::cannotOpen;
  // Where long has 32 bits, a file of 2 GiB or more cannot be measured this
  // way: the seek or the tell fails, and the file is refused all the same.
  long end = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
  std::fclose(stream);
  if (end < 0 || static_cast<unsigned long>(end) > MaximumFileSize) return TFileLength::tooLarge;
  length = static_cast<std::uint32_t>(end);
  return TFileLength::measured;
}

std::uint32_t MeasureFile(const std::string& path, const char* role) {
  std::uint32_t length = 0;
  switch (LengthOf(path, length)) {
    case TFileLength::cannotOpen:
      FatalError(std::string("Cannot open the ") + role + " " + path);
    case TFileLength::tooLarge:
      FatalError(std::string("The ") + role + " " + path + " is 2 GiB or larger, which a program cannot hold");
    case TFileLength::measured:
      break;
  }
  return length;
}

void CarryOutOrder(TResourceSection& section, const TOrder& order) {
  if (!(order.Add && order.Type == TResourceid::Numeric(pe::rcdataType))) FatalError("Net yet implemented order: " + order.Origin);
  const std::uint32_t size = MeasureFile(order.FileName, "file to insert");
  section.AddResource(order.Type, order.Id, TResourceid::Numeric(0), 0, TSad(order.FileName, 0), size);
}

void InsertFileResource(const std::string& exePath, const std::string& filePath, std::uint32_t resourceId) {
  InsertFileResource(exePath, filePath, resourceId, exePath);
}

void InsertFileResource(const std::string& exePath, const std::string& filePath, std::uint32_t resourceId,
                        const std::string& outputPath) {
  const TOrder order{true, filePath, TResourceid::Numeric(pe::rcdataType), TResourceid::Numeric(resourceId), "inproc"};

  const std::string temporary = ChangeExtension(outputPath, ".exe.temp");
  const std::uint32_t length = MeasureFile(exePath, "program");
  {
    TExeImage image(TSad(exePath, 0), length);
    image.Unpack();
    if (image.ResourceSection == nullptr) FatalError(exePath + ": the program has no resource section (.rsrc)");
    image.ResourceSection->Unpack();

    CarryOutOrder(*image.ResourceSection, order);
    image.Save(TSad(temporary, 0));
  }

  // One rename puts the complete file in place; until it succeeds the
  // program file is the one we read.
  RegisterCleanupFile(temporary);
  std::string why;
  if (!RenameReplacing(temporary, outputPath, why)) FatalError("Cannot replace " + outputPath + ": " + why);
  ForgetCleanupFile(temporary);
}
