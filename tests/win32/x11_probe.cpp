#include "x11_probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {
int sentToWindows = 0;
bool ownRequest = false;
}  // namespace

// Every XSendEvent of the process comes through here, SDL's included (it links Xlib directly):
// events sent to the root window are requests to the window manager, anything else goes to a
// window, which may be gone by the time the X server handles it.
extern "C" Status XSendEvent(Display* display, Window window, Bool propagate, long mask, XEvent* event) {
    using Send = Status (*)(Display*, Window, Bool, long, XEvent*);
    static const Send real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "XSendEvent"));
    if (!ownRequest && window != DefaultRootWindow(display))
        ++sentToWindows;
    return real(display, window, propagate, mask, event);
}

int x11EventsSentToWindows() { return sentToWindows; }

unsigned long x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return (unsigned long)info.info.x11.window;
}

bool x11RequestClose(unsigned long xid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    ownRequest = true;
    Status ok = XSendEvent(d, xid, False, NoEventMask, &ev);
    ownRequest = false;
    XFlush(d);
    XCloseDisplay(d);
    return ok != 0;
}
