#pragma once

namespace qbsys {

/// The computer's short name: the host name cut to 15 characters. *size holds the buffer's
/// capacity on entry and the name's length on success. False, buffer untouched, when the
/// name and its terminator do not fit or the host name cannot be read.
bool GetComputerName(char* buffer, unsigned* size);

}  // namespace qbsys
