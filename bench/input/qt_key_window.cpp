// The second floor of the input benchmark: a trivial window of a Qt program of its own, which writes
// the same key and mouse frames as zv_key_window (FloorWindow). It tells Qt's own share of an
// event's way from the console's.
// Usage: zv_qt_key_window PORT PRESS_HEX RELEASE_HEX X Y WIDTH HEIGHT   (same protocol as zv_key_window)
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qt_floor_window.h"

#include <X11/Xlib.h>   // last: its macros clash with Qt's names

namespace {

// The X input focus at the server's current time (Qt's own request carries the time of the last
// event it saw, which the server ignores after another client took the focus).
void takeFocus(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    XSetInputFocus(x11->display(), Window(window->winId()), RevertToParent, CurrentTime);
    XSync(x11->display(), False);
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);   // as the console's program
    QApplication app(argc, argv);
    if (argc != 8) {
        std::fprintf(stderr, "usage: zv_qt_key_window PORT PRESS_HEX RELEASE_HEX X Y WIDTH HEIGHT\n");
        return 2;
    }
    const int port = open(argv[1], O_WRONLY | O_NOCTTY);
    if (port < 0 || !app.nativeInterface<QNativeInterface::QX11Application>()) {
        std::fprintf(stderr, "zv_qt_key_window: cannot open %s or the X display\n", argv[1]);
        return 1;
    }
    FloorWindow window(port, QByteArray::fromHex(argv[2]), QByteArray::fromHex(argv[3]));
    window.setGeometry(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            if (pending.left(end) == "focus") {
                takeFocus(&window);
                std::printf("focused\n");
                std::fflush(stdout);
            }
        }
    });
    QTimer::singleShot(0, [&] {
        takeFocus(&window);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    const int status = app.exec();
    close(port);
    return status;
}
