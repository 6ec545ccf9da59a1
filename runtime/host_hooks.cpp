/*
 * Holds one process-wide callable per service; a setter replaces the previous one, and the readers
 * forward to whatever is installed at that moment. No lock guards them, so installing must not
 * overlap a read on another thread.
 */
#include "runtime/host_hooks.h"

#include <utility>

namespace morvane {
namespace {
DiscFileReader g_fileReader;
DiscSectorReader g_sectorReader;
PadReadHook g_padReader;
}  // namespace

void SetDiscFileReader(DiscFileReader reader) {
    g_fileReader = std::move(reader);
}
void SetDiscSectorReader(DiscSectorReader reader) {
    g_sectorReader = std::move(reader);
}
void SetPadReader(PadReadHook reader) {
    g_padReader = std::move(reader);
}

bool ReadDiscFile(const std::string& name, std::vector<u8>& data) {
    return g_fileReader ? g_fileReader(name, data) : false;
}

bool ReadDiscSector(u32 fad, u8* out) {
    // Without a hook `out` stays unwritten.
    return g_sectorReader ? g_sectorReader(fad, out) : false;
}

u16 ReadPad(int port) {
    return g_padReader ? g_padReader(port) : 0;
}

}  // namespace morvane
