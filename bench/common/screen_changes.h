#pragma once
// How often a strip of the X screen changes: a thread of its own reads it from the root window on
// a connection of its own at a fixed period and counts the reads that differ from the one before.
// A picture that comes and goes between two reads is missed, so the count can only fall short of
// the pictures shown. Kept apart from Qt's headers.

#include <atomic>
#include <thread>

class ScreenChanges
{
public:
    // The strip in root-window coordinates, read every periodUs.
    ScreenChanges(int x, int y, int width, int height, int periodUs);
    ~ScreenChanges();
    ScreenChanges(const ScreenChanges &) = delete;
    ScreenChanges &operator=(const ScreenChanges &) = delete;

    // False without a display, or when the strip cannot be read.
    bool start();
    long long reads() const { return m_reads.load(); }
    long long changes() const { return m_changes.load(); }

private:
    void run();

    int m_x, m_y, m_width, m_height, m_periodUs;
    void *m_display = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_reads{0};
    std::atomic<long long> m_changes{0};
    std::thread m_thread;
};
