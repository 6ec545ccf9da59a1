// The few widget-kit calls the frame loop makes, in their plainest form until
// the kit exists.
#pragma once

#include <cstdint>

namespace ui {

void request_frames(int count);
bool animating();  // frames were requested and not yet drawn
float scale();
void begin_frame(float seconds);
void set_dark(bool dark);
void apply_style(float scale);
void load_fonts();
uint32_t background();  // the first palette colour, 0xRRGGBB

}  // namespace ui
