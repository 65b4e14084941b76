// The place the linker reserves in .rdata for the program's load
// configuration, which the build's post-link step writes
// (rewriter/load_configuration.h). Nothing in the program refers to it: the
// link keeps it through --require-defined, and the loader finds it through
// data directory 10 once the step has pointed it there.
#include <array>
#include <cstdint>

#include "rewriter/load_configuration.h"

namespace {
constexpr std::uint32_t word = sizeof(void*);
constexpr std::uint32_t size = load_configuration::slotSize<word>;
}  // namespace

extern "C" {
extern const std::array<std::uint8_t, size> selvikLoadConfigurationSlot;
alignas(word) __attribute__((used)) const std::array<std::uint8_t, size> selvikLoadConfigurationSlot =
    load_configuration::reservedSlot<size>();
}
