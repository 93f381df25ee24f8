// Plays keyboard and mouse input on the X server as a writer's hands would, one action after another
// with nothing in between, so that a test can send keys that race a change in the page. Keys go to the
// window under the pointer (no window manager gives focus).
//
//   gui_input <action>...
//     key:<keysym>[+<keysym>…]   a chord: pressed in order, released in reverse (key:Control_L+a)
//     move:<x>,<y>               the pointer to x, y
//     click:<x>,<y>[,<button>]   a click at x, y: primary unless a button is given (3 for the right one)
//     drag:<x>,<y>,<x2>,<y2>     primary button held from x, y to x2, y2 in small steps
//     wheel:<x>,<y>,<n>          n notches of the wheel at x, y (down when n > 0, up when n < 0)
//     unfocus                    the keyboard focus to a small window of this tool, as when another
//                                program takes it: the program's window loses it
//     refocus                    the keyboard focus back to the window under the pointer
//     wait:<ms>                  a pause

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

static std::vector<int> numbers(std::string const& text) {
    std::vector<int> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = text.find(',', start);
        values.push_back(std::atoi(text.substr(start, end - start).c_str()));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return values;
}

static void pause(Display* display, int ms) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_input <action>...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    auto const move = [display](int x, int y) { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); };
    Window other = None;
    for (int i = 1; i < argc; ++i) {
        std::string const action = argv[i];
        std::size_t const colon = action.find(':');
        std::string const verb = action.substr(0, colon);
        std::string const rest = colon == std::string::npos ? "" : action.substr(colon + 1);
        auto const values = numbers(rest);
        if (verb == "key") {
            std::vector<KeyCode> codes;
            std::size_t start = 0;
            while (start <= rest.size()) {
                std::size_t const end = rest.find('+', start);
                std::string const name = rest.substr(start, end - start);
                KeySym const symbol = XStringToKeysym(name.c_str());
                KeyCode const code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
                if (!code) {
                    std::fprintf(stderr, "no key for %s\n", name.c_str());
                    return 1;
                }
                codes.push_back(code);
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            for (auto code : codes)
                XTestFakeKeyEvent(display, code, True, CurrentTime);
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                XTestFakeKeyEvent(display, *it, False, CurrentTime);
        } else if (verb == "move" && values.size() == 2) {
            move(values[0], values[1]);
        } else if (verb == "click" && (values.size() == 2 || values.size() == 3)) {
            unsigned const button = values.size() == 3 ? values[2] : 1;
            move(values[0], values[1]);
            pause(display, 20);
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        } else if (verb == "drag" && values.size() == 4) {
            move(values[0], values[1]);
            pause(display, 20);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            int const steps = 12;
            for (int step = 1; step <= steps; ++step) {
                pause(display, 15);
                move(values[0] + (values[2] - values[0]) * step / steps, values[1] + (values[3] - values[1]) * step / steps);
            }
            pause(display, 20);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        } else if (verb == "wheel" && values.size() == 3) {
            move(values[0], values[1]);
            unsigned const button = values[2] > 0 ? 5 : 4;
            for (int notch = 0; notch < std::abs(values[2]); ++notch) {
                XTestFakeButtonEvent(display, button, True, CurrentTime);
                XTestFakeButtonEvent(display, button, False, CurrentTime);
            }
        } else if (verb == "unfocus") {
            if (other == None) {
                XSetWindowAttributes attributes {};
                attributes.override_redirect = True;
                other = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
                XMapWindow(display, other);
                pause(display, 20);
            }
            XSetInputFocus(display, other, RevertToPointerRoot, CurrentTime);
        } else if (verb == "refocus") {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        } else if (verb == "wait" && values.size() == 1) {
            pause(display, values[0]);
        } else {
            std::fprintf(stderr, "unknown action %s\n", action.c_str());
            return 2;
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
