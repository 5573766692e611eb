// Pings a window with the window manager's ping (_NET_WM_PING) and returns once its client answers. A client
// answers only after it has handled the events that reached it before the ping, so a test that pings after
// sending input knows that the input was handled, without guessing how long that takes.
// Usage: x-ping <window id>   exits 0 on the answer, 1 when none comes within 20 s.
#include <X11/Xlib.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr auto kLongestWait = std::chrono::seconds(20);

bool is_answer(const XEvent& event, Atom protocols, const XClientMessageEvent& ping) {
    return event.type == ClientMessage && event.xclient.message_type == protocols &&
           event.xclient.data.l[0] == ping.data.l[0] && event.xclient.data.l[1] == ping.data.l[1] &&
           event.xclient.data.l[2] == ping.data.l[2];
}

// Waits for the next event; false once the deadline has passed.
bool next_event(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
    while (!XPending(display)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval timeout{static_cast<time_t>(micros / 1'000'000),
                        static_cast<suseconds_t>(micros % 1'000'000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &timeout);
    }
    XNextEvent(display, &event);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x-ping <window id>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-ping: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const Window root = DefaultRootWindow(display);
    // The client sends its answer to the root window, to whoever listens for its children's changes.
    XSelectInput(display, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);

    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "_NET_WM_PING", False));
    ping.xclient.data.l[1] = getpid();  // the time stamp field: any value the client echoes
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &ping);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    for (XEvent event; next_event(display, event, deadline);) {
        if (is_answer(event, protocols, ping.xclient)) {
            XCloseDisplay(display);
            return 0;
        }
    }
    std::fprintf(stderr, "x-ping: window %s did not answer\n", argv[1]);
    XCloseDisplay(display);
    return 1;
}
