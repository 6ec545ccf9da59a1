#include "machine/m68k.h"

namespace morvane::sound {

void M68K::Reset(bool) {}
u32 M68K::Step() { return 4; }
void M68K::Serialize(Archive& ar) { ar.Tag(kTagM68k); }

}  // namespace morvane::sound
