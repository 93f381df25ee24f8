// Drags with the primary button on the X server as a mouse would: presses at x, y, waits for the page
// to ask for a window move, moves to x2, y2 in small steps and releases.
//
//   frame_drag_pointer <x> <y> <x2> <y2>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: frame_drag_pointer <x> <y> <x2> <y2>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int const x = std::atoi(argv[1]), y = std::atoi(argv[2]), x2 = std::atoi(argv[3]), y2 = std::atoi(argv[4]);
    auto const pause = [display](int ms) {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    pause(100);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    // The press reaches the page, which asks the window to start moving while the button is held.
    pause(800);
    int const steps = 20;
    for (int step = 1; step <= steps; ++step) {
        XTestFakeMotionEvent(display, -1, x + (x2 - x) * step / steps, y + (y2 - y) * step / steps, CurrentTime);
        pause(30);
    }
    pause(200);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
