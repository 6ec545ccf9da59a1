// Host hooks: how the machine, the native BIOS and the lifts reach the disc
// and the pads without knowing how the shell keeps them. Each is empty until
// the shell installs it; reading through an empty hook gives false or 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/types.h"

namespace morvane {

using DiscFileReader = std::function<bool(const std::string& name, std::vector<u8>& data)>;
using DiscSectorReader = std::function<bool(u32 fad, u8* out)>;
using PadReadHook = std::function<u16(int port)>;

void SetDiscFileReader(DiscFileReader reader);
void SetDiscSectorReader(DiscSectorReader reader);
void SetPadReader(PadReadHook reader);

bool ReadDiscFile(const std::string& name, std::vector<u8>& data);
// Fills the 2,048 user-data bytes of the sector at frame address fad.
bool ReadDiscSector(u32 fad, u8* out);
u16 ReadPad(int port);

// Native code that wrote guest code outside the tracked writes says so here.
void CodeChanged();

}  // namespace morvane
