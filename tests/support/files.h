// Small file helpers shared by the tests that look at what extraction wrote.
#pragma once

#include <filesystem>
#include <string>

namespace ziptest {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
bool isWritable(const std::filesystem::path& path);

}  // namespace ziptest
