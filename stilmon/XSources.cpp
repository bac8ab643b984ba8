// Input sources over an X display: XInput2 raw events on the root window, else the
// XScreenSaver extension's idle time. Both read the display named by DISPLAY.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

#include "stilmon/StilmonSource.h"

namespace stilmon {
void SeedPoint(int32_t x, int32_t y);

namespace {

// Waits up to ms for the display's connection to have something to read.
void WaitReadable(Display* d, int ms) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  ::poll(&p, 1, ms);
}

bool PointerAt(Display* d, int* x, int* y) {
  Window root, child;
  int wx, wy;
  unsigned mask;
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask);
}

class XInput2Source : public InputSource {
 public:
  ~XInput2Source() override {
    if (m_display) XCloseDisplay(m_display);
  }
  bool Open() override {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return false;
    int event, error;
    int major = 2, minor = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error) ||
        XIQueryVersion(m_display, &major, &minor) != Success)
      return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    XSync(m_display, False);
    int x, y;
    // Where the pointer is now is not input: a click here later must not count.
    if (PointerAt(m_display, &x, &y)) SeedPoint(x, y);
    return true;
  }
  void Run(const std::atomic<bool>& stop) override {
    while (!stop.load()) {
      if (!XPending(m_display)) {
        // Moves of the pointer that come without raw events (a warp, a synthetic
        // absolute move) are seen by looking where the pointer is now and then.
        int x, y;
        if (PointerAt(m_display, &x, &y)) StilmonMouseEvent(x, y);
        WaitReadable(m_display, 200);
        continue;
      }
      XEvent ev;
      XNextEvent(m_display, &ev);
      XGenericEventCookie* cookie = &ev.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
        continue;
      switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
          StilmonKeyboardEvent();
          break;
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
        case XI_RawMotion: {
          int x, y;
          if (PointerAt(m_display, &x, &y)) StilmonMouseEvent(x, y);
          break;
        }
        default:
          break;
      }
      XFreeEventData(m_display, cookie);
    }
  }
  const char* Name() const override { return "xinput2"; }

 private:
  Display* m_display = nullptr;
  int m_opcode = 0;
};

class XScreenSaverSource : public InputSource {
 public:
  ~XScreenSaverSource() override {
    if (m_info) XFree(m_info);
    if (m_display) XCloseDisplay(m_display);
  }
  bool Open() override {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return false;
    int event, error;
    if (!XScreenSaverQueryExtension(m_display, &event, &error)) return false;
    m_info = XScreenSaverAllocInfo();
    return m_info && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info);
  }
  void Run(const std::atomic<bool>& stop) override {
    for (int step = 0; !stop.load(); ++step) {
      if (step % 5 == 0 && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info))
        StilmonIdleFor(static_cast<uint32_t>(m_info->idle));
      WaitReadable(m_display, 200);
      while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
      }
    }
  }
  const char* Name() const override { return "xscreensaver"; }

 private:
  Display* m_display = nullptr;
  XScreenSaverInfo* m_info = nullptr;
};

}  // namespace

std::unique_ptr<InputSource> MakeXInput2Source() { return std::make_unique<XInput2Source>(); }
std::unique_ptr<InputSource> MakeXScreenSaverSource() { return std::make_unique<XScreenSaverSource>(); }

}  // namespace stilmon
