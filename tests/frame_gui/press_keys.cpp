// Presses a chord on the X server as a keyboard would: moves the pointer to x, y (keys go to the window
// under it when no window manager gives focus), presses the keys in order and releases them in reverse.
//
//   frame_press_keys <x> <y> <keysym>…      e.g. frame_press_keys 40 40 Control_L o

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: frame_press_keys <x> <y> <keysym>...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    std::vector<KeyCode> codes;
    for (int i = 3; i < argc; ++i) {
        KeySym const symbol = XStringToKeysym(argv[i]);
        KeyCode const code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (!code) {
            std::fprintf(stderr, "no key for %s\n", argv[i]);
            return 1;
        }
        codes.push_back(code);
    }
    XTestFakeMotionEvent(display, -1, std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
    for (auto code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
