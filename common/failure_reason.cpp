#include "common/failure_reason.h"

namespace failure {

const char* text(Reason reason) {
  switch (reason) {
    case Reason::none: return "";
    case Reason::zeroByteInName: return "unsafe name (zero byte)";
    case Reason::invalidUtf8Name: return "name flagged UTF-8 is not valid UTF-8";
    case Reason::undecodableName: return "name is no text in the code page of names";
    case Reason::absoluteName: return "unsafe name (absolute path)";
    case Reason::driveOrColon: return "unsafe name (drive or colon)";
    case Reason::parentStep: return "unsafe name (parent folder step)";
    case Reason::forbiddenCharacter: return "name holds a character Windows forbids";
    case Reason::deviceName: return "name Windows keeps for a device";
    case Reason::trailingDotOrSpace: return "name ends with a dot or a space, which Windows drops";
    case Reason::nameTooLong: return "name too long";
    case Reason::pathTooLong: return "path too long";
    case Reason::readOnlyTarget: return "cannot replace read-only file";
    case Reason::folderInTheWay: return "a folder or device is in the way";
    case Reason::linkInTheWay: return "a link is in the way";
    case Reason::cannotCreate: return "cannot create file";
    case Reason::cannotReplace: return "cannot replace the existing file";
    case Reason::diskFull: return "disk full";
    case Reason::writeFailed: return "write failed";
    case Reason::damagedHeader: return "damaged entry header";
    case Reason::overlappingEntry: return "damaged entry: its bytes are another entry's too";
    case Reason::damagedData: return "damaged data";
    case Reason::dataEndsEarly: return "data ends early";
    case Reason::crcMismatch: return "CRC mismatch";
    case Reason::passwordNeeded: return "encrypted: a password is needed";
    case Reason::wrongPassword: return "wrong password";
    case Reason::authenticationFailed: return "authentication failed (data altered)";
  }
  return "";
}

}  // namespace failure
