/*
 * Holds process-wide state in file-scope variables and exposes it through plain setters and
 * getters. The three HUD setters share one pattern and one serial: equal content returns early,
 * while different content is moved in and raises the serial, so a reader can compare one number to
 * see whether any HUD part changed. The look input, aspect and run-ahead flag bypass the serial.
 */
#include "common/game_services.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "runtime/recomp.h"

namespace morvane {
namespace {

std::vector<HudLine> g_hudLines;
std::vector<HudCircle> g_hudCircles;
HudDiagram g_hudDiagram;
u64 g_hudSerial = 0;
LookInput g_look;
float g_pictureAspect = 4.0f / 3.0f;
bool g_runningAhead = false;

// MORVANE_HUD_LOG: present (any value) prints each change of the HUD text.
bool HudLogOn() {
    // The environment is read once, at the first call; later changes to the variable have no
    // effect.
    static const bool on = std::getenv("MORVANE_HUD_LOG") != nullptr;
    return on;
}

void LogHud(const std::vector<HudLine>& lines) {
    std::string text;
    for (const HudLine& line : lines) {
        if (!text.empty()) text += " | ";
        text += line.text;
    }
    std::fprintf(stderr, "hud: %s\n", text.c_str());
}

}  // namespace

void SetHud(std::vector<HudLine> lines) {
    if (lines == g_hudLines) return;
    g_hudLines = std::move(lines);
    ++g_hudSerial;
    // The log reads the stored list because `lines` has already been moved from.
    if (HudLogOn()) LogHud(g_hudLines);
}

const std::vector<HudLine>& Hud() {
    return g_hudLines;
}

void SetHudCircles(std::vector<HudCircle> circles) {
    if (circles == g_hudCircles) return;
    g_hudCircles = std::move(circles);
    ++g_hudSerial;
}

const std::vector<HudCircle>& HudCircles() {
    return g_hudCircles;
}

void SetHudDiagram(HudDiagram diagram) {
    if (diagram == g_hudDiagram) return;
    g_hudDiagram = std::move(diagram);
    ++g_hudSerial;
}

const HudDiagram& TheHudDiagram() {
    return g_hudDiagram;
}

u64 HudSerial() {
    return g_hudSerial;
}

LookInput& Look() {
    return g_look;
}

float PictureAspect() {
    return g_pictureAspect;
}
void SetPictureAspect(float aspect) {
    g_pictureAspect = aspect;
}

bool RunningAhead() {
    return g_runningAhead;
}
void SetRunningAhead(bool on) {
    g_runningAhead = on;
}

// The low 20 bits are the offset: 0x26012344 masks to 0x06000000 and gives high RAM + 0x12344.
u8* Ram(u32 address) {
    // High work RAM repeats wherever bits 31-30 are clear and bits 26-25 set;
    // low work RAM's 1 MiB at 0x00200000 repeats across bits 27-29.
    if ((address & 0xC6000000) == 0x06000000) return g_ramHigh ? g_ramHigh + (address & 0xFFFFF) : nullptr;
    if ((address & 0xC7F00000) == 0x00200000) return g_ramLow ? g_ramLow + (address & 0xFFFFF) : nullptr;
    return nullptr;
}

}  // namespace morvane
