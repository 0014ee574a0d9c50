// The floor of the key benchmark: a trivial X window (plain Xlib, no toolkit) that writes one fixed
// frame to a serial port for every key press and another for every key release.
// Usage: zv_key_window PORT PRESS_HEX RELEASE_HEX
// It prints "ready" once its window has the input focus; a line "focus" on its standard input
// makes it take the focus again (answered "focused"), and end of input ends it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv_key_window PORT PRESS_HEX RELEASE_HEX\n");
        return 2;
    }
    const std::vector<unsigned char> press = fromHex(argv[2]), release = fromHex(argv[3]);
    const int port = open(argv[1], O_WRONLY | O_NOCTTY);
    Display *display = XOpenDisplay(nullptr);
    if (port < 0 || !display) {
        std::fprintf(stderr, "zv_key_window: cannot open %s or the display\n", argv[1]);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 1700, 900, 100, 100, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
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
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            const std::vector<unsigned char> *frame = event.type == KeyPress ? &press
                : event.type == KeyRelease                                   ? &release
                                                                             : nullptr;
            if (frame && write(port, frame->data(), frame->size()) != ssize_t(frame->size()))
                std::fprintf(stderr, "zv_key_window: short write\n");
        }
        if (poll(fds, 2, -1) < 0)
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
