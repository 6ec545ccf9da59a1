// Opening a file the programs and tools read: regular files only.
//
// A FIFO, socket, device or directory given where a file is expected is
// refused with "not a regular file" instead of being opened: opening a FIFO
// waits for a writer for ever, a device may never end, and a directory fails
// only at the first read. A symbolic link to a regular file is followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace recomp {

// The file opened for binary reading, or null with `why` set to the reason
// ("not a regular file", or the system's text such as "No such file or
// directory").
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& why);

// The whole content of a regular file. False with `why` set when it cannot be
// opened or read, or holds more than `limit` bytes ("larger than N bytes").
bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& why,
                     uint64_t limit = UINT64_MAX);

}  // namespace recomp
