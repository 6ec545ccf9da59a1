/*
 * Sends key and pointer events to the X server over a display connection of its own, which stays
 * null when the display cannot be opened or lacks XTest; the other methods use it unchecked, so
 * ok() must hold first.
 */
#include "x_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace morvane::test {

XKeys::XKeys() {
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        d = nullptr;
    }
    display_ = d;
}

XKeys::~XKeys() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XKeys::Key(enum Key key, bool down) {
    Display* d = static_cast<Display*>(display_);
    const KeySym sym = key == kZ ? XK_z : key == kReturn ? XK_Return : XK_Alt_L;
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
    XFlush(d);
}

void XKeys::MovePointer(int x, int y) {
    Display* d = static_cast<Display*>(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
}

bool XKeys::Origin(unsigned long window, int& x, int& y) {
    Display* d = static_cast<Display*>(display_);
    Window child = 0;
    // Waits until the server has handled this connection's earlier requests; 0, 0 is the window's
    // top-left corner.
    XSync(d, False);
    return XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
}

}  // namespace morvane::test
