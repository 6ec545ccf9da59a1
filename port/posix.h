// The few operating-system services the game program needs, on POSIX.
#pragma once

#include <string>

namespace port {

// This process's id, in decimal (with a "-" before a negative one).
std::string ProcessIdText();

// The system's temporary folder: $TMPDIR when set and not empty, else "/tmp".
std::string TemporaryFolder();

// Makes a new folder, readable by this user only (mode 0700), with a name
// that no one else can predict, inside `parent`. Empty, with the reason in
// `error`, when it cannot.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string& error);

// The folder that holds the running program; "." when it cannot be found.
std::string ProgramFolder();

}  // namespace port
