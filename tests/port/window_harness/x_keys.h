// Real key and pointer events through the X server's XTest extension, kept
// apart because X11's headers define names (None, Bool) that clash.
#pragma once

namespace morvane::test {

class XKeys {
  public:
    XKeys();
    ~XKeys();
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;
    bool ok() const { return display_ != nullptr; }
    enum Key { kZ, kReturn, kLeftAlt };
    void Key(Key key, bool down);
    void MovePointer(int x, int y);
    // Where the X server has the window (by its X id) on the screen.
    bool Origin(unsigned long window, int& x, int& y);

  private:
    void* display_ = nullptr;
};

}  // namespace morvane::test
