// Why one entry could not be extracted or checked: one list for both
// systems. The window shows its own language texts (String 6 and 7); the
// console programs print the same text followed by the reason's.
#pragma once

namespace failure {

enum class Reason {
  none,
  // The name, decided before anything is written.
  zeroByteInName,
  invalidUtf8Name,
  undecodableName,
  absoluteName,
  driveOrColon,
  parentStep,
  forbiddenCharacter,
  deviceName,
  trailingDotOrSpace,
  nameTooLong,
  pathTooLong,
  // The target.
  readOnlyTarget,
  folderInTheWay,
  linkInTheWay,
  cannotCreate,
  cannotReplace,
  diskFull,
  writeFailed,
  // The data.
  damagedHeader,
  overlappingEntry,
  damagedData,
  dataEndsEarly,
  crcMismatch,
  // Encrypted entries.
  passwordNeeded,
  wrongPassword,
  authenticationFailed,
};

// The reason as the console prints it ("path too long", "CRC mismatch");
// empty for none.
const char* text(Reason reason);

}  // namespace failure
