#include "machine/chip.h"

namespace morvane::sound {

Chip::Chip(u8* soundRam) : ram(soundRam) {}
void Chip::Reset() {}
void Chip::Step(u32) {}
u16 Chip::Read(u32, bool) { return 0; }
void Chip::Write(u32, u16, bool) {}
void Chip::Serialize(Archive& ar) { ar.Tag(kTagSound); }

}  // namespace morvane::sound
