#include "common/failure_reason.h"

#include <cstring>

#include "common/texts.h"

namespace failure {

// The reasons' texts lie one after another in the order of Reason, none's
// empty one first: walking them needs neither a table of places nor a
// relocation for each.
const char* text(Reason reason) {
  const char* found = texts::get(texts::reason_none);
  for (unsigned left = static_cast<unsigned>(reason); left > 0; --left) {
    found += std::strlen(found) + 1;
    if (found == texts::get(texts::reason_end)) return found;
  }
  return found;
}

}  // namespace failure
