/*
 * Samples a strip of the root window and compares each reading byte by byte with the last good
 * one. start makes a trial read and then hands the connection to the thread, so it may succeed
 * only once per object. The counts cross threads as atomics. The destructor stops and joins the
 * thread before closing the connection that thread reads from.
 */
#include "bench/common/screen_changes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The strip's bytes, or nothing when it could not be read.
std::vector<char> readStrip(Display *display, int x, int y, int width, int height)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    // bytes_per_line includes any row padding. The copy must come before XDestroyImage, which
    // frees the pixel data too.
    std::vector<char> bytes(image->data, image->data + size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return bytes;
}

void addUs(timespec &t, long us)
{
    // Carries into the seconds: 999500000 ns plus 2000 us gives one more second and 1500000 ns.
    t.tv_nsec += us * 1000;
    t.tv_sec += t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}   // namespace

ScreenChanges::ScreenChanges(int x, int y, int width, int height, int periodUs)
    : m_x(x),
      m_y(y),
      m_width(width),
      m_height(height),
      m_periodUs(periodUs)
{ }

ScreenChanges::~ScreenChanges()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

bool ScreenChanges::start()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // Stored before the trial read, so the destructor closes it even when start fails.
    m_display = display;
    if (m_width < 1 || m_height < 1 || readStrip(display, m_x, m_y, m_width, m_height).empty())
        return false;
    // From here on only the thread uses the connection.
    m_thread = std::thread([this] { run(); });
    return true;
}

void ScreenChanges::run()
{
    auto *display = static_cast<Display *>(m_display);
    std::vector<char> previous = readStrip(display, m_x, m_y, m_width, m_height);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!m_stop) {
        // Deadlines are absolute, so the time a read takes does not lengthen the period.
        addUs(next, m_periodUs);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(now, next))
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        else
            next = now;   // late: the period starts again from now rather than reading in a burst
        std::vector<char> strip = readStrip(display, m_x, m_y, m_width, m_height);
        // A failed read is not counted, and previous stays the reference.
        if (strip.empty())
            continue;
        m_reads += 1;
        if (strip != previous)
            m_changes += 1;
        previous.swap(strip);
    }
}
