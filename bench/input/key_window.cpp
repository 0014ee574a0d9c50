// The floor of the input benchmark: a trivial X window (plain Xlib, no toolkit) that writes one
// fixed frame to a serial port for every key press and another for every key release, and
// coalesces pointer moves as the console does: one pending position, written as an absolute-mouse
// frame by a 1 ms single shot on the monotonic clock that the first move of a burst arms.
// Usage: zv_key_window PORT PRESS_HEX RELEASE_HEX X Y WIDTH HEIGHT
// It prints "ready" once its window has the input focus; a line "focus" on its standard input
// makes it take the focus again (answered "focused"), and end of input ends it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floor_frame.h"

namespace {

constexpr long long kThrottleNs = 1000000;

std::vector<unsigned char> fromHex(const char *text)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return bytes;
}

void takeFocus(Display *display, Window window)
{
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void send(int port, const unsigned char *data, size_t size)
{
    if (write(port, data, size) != ssize_t(size))
        std::fprintf(stderr, "zv_key_window: short write\n");
}

// The newest pointer position, written when the single shot armed by the first move expires.
struct MoveThrottle
{
    int x = 0, y = 0;
    long long deadline = -1;   // none armed

    void move(int newX, int newY)
    {
        x = newX;
        y = newY;
        if (deadline < 0)
            deadline = nowNs() + kThrottleNs;
    }
    // Writes the pending move if its time has come; the wait until it does, or null for none.
    const timespec *expire(int port, int width, int height, timespec *wait)
    {
        if (deadline < 0)
            return nullptr;
        const long long left = deadline - nowNs();
        if (left > 0) {
            *wait = {time_t(left / 1000000000), long(left % 1000000000)};
            return wait;
        }
        const FloorMouseFrame frame = floorMouseFrame(x, y, width, height);
        send(port, frame.data(), frame.size());
        deadline = -1;
        return nullptr;
    }
};

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: zv_key_window PORT PRESS_HEX RELEASE_HEX X Y WIDTH HEIGHT\n");
        return 2;
    }
    const std::vector<unsigned char> press = fromHex(argv[2]), release = fromHex(argv[3]);
    const int width = std::atoi(argv[6]), height = std::atoi(argv[7]);
    const int port = open(argv[1], O_WRONLY | O_NOCTTY);
    Display *display = XOpenDisplay(nullptr);
    if (port < 0 || !display) {
        std::fprintf(stderr, "zv_key_window: cannot open %s or the display\n", argv[1]);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[4]),
                                              std::atoi(argv[5]), unsigned(width), unsigned(height), 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | PointerMotionMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    takeFocus(display, window);
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string input;
    MoveThrottle moves;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress)
                send(port, press.data(), press.size());
            else if (event.type == KeyRelease)
                send(port, release.data(), release.size());
            else if (event.type == MotionNotify)
                moves.move(event.xmotion.x, event.xmotion.y);
        }
        timespec wait{};
        const timespec *timeout = moves.expire(port, width, height, &wait);
        if (ppoll(fds, 2, timeout, nullptr) < 0)
            break;
        if (fds[1].revents) {
            char buffer[64];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            input.append(buffer, size_t(n));
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                if (input.compare(0, end, "focus") == 0) {
                    takeFocus(display, window);
                    std::printf("focused\n");
                    std::fflush(stdout);
                }
            }
        }
    }
    XCloseDisplay(display);
    close(port);
    return 0;
}
