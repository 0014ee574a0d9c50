// The second floor of the key benchmark: a trivial window of a Qt program of its own, which writes
// one fixed frame to a serial port for every key press and another for every key release. It tells
// Qt's own share of a key's way from the console's.
// Usage: zv_qt_key_window PORT PRESS_HEX RELEASE_HEX   (same protocol as zv_key_window)
#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <X11/Xlib.h>

namespace {

class KeyWindow : public QWidget
{
public:
    KeyWindow(int port, QByteArray press, QByteArray release)
        : m_port(port),
          m_press(std::move(press)),
          m_release(std::move(release))
    { }
    // The X input focus at the server's current time (Qt's own request carries the time of the last
    // event it saw, which the server ignores after another client took the focus).
    void takeFocus()
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        XSetInputFocus(x11->display(), Window(winId()), RevertToParent, CurrentTime);
        XSync(x11->display(), False);
    }

protected:
    void keyPressEvent(QKeyEvent *) override { send(m_press); }
    void keyReleaseEvent(QKeyEvent *) override { send(m_release); }

private:
    void send(const QByteArray &frame)
    {
        if (write(m_port, frame.constData(), size_t(frame.size())) != frame.size())
            std::fprintf(stderr, "zv_qt_key_window: short write\n");
    }
    int m_port;
    QByteArray m_press, m_release;
};

}   // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv_qt_key_window PORT PRESS_HEX RELEASE_HEX\n");
        return 2;
    }
    const int port = open(argv[1], O_WRONLY | O_NOCTTY);
    if (port < 0 || !app.nativeInterface<QNativeInterface::QX11Application>()) {
        std::fprintf(stderr, "zv_qt_key_window: cannot open %s or the X display\n", argv[1]);
        return 1;
    }
    KeyWindow window(port, QByteArray::fromHex(argv[2]), QByteArray::fromHex(argv[3]));
    window.setGeometry(1580, 900, 100, 100);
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
                window.takeFocus();
                std::printf("focused\n");
                std::fflush(stdout);
            }
        }
    });
    QTimer::singleShot(0, [&] {
        window.takeFocus();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    const int status = app.exec();
    close(port);
    return status;
}
