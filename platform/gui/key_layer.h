#pragma once
// The platform's key layer between the key events Qt delivers to the console and the console's
// key path. Under X11 it drops the repeats of a held key (platform/gui/key_layer_x11.h), so that
// a held key stays one press and one release on the target; elsewhere it hands every event on at
// once. Events the console makes itself (on-screen keys, fixed sequences) do not pass through it.
// GUI thread only.

#include "platform/core/key_release_holdback.h"

#include <QString>

#include <functional>
#include <memory>

class QKeyEvent;

HostKeyEvent hostKeyEventOf(const QKeyEvent &event);

class HostKeyLayer
{
public:
    // Handles one event that the layer delivers, now or later; true when the console took it.
    using Sink = std::function<bool(const HostKeyEvent &)>;
    enum class Result {
        Sent,      // delivered now and taken
        NotSent,   // delivered now and refused
        Held,      // a release, delivered later
        Repeat,    // the press of an auto-repeat: it and its release were dropped
    };

    virtual ~HostKeyLayer() = default;
    virtual QString name() const = 0;
    // Any release held back goes first, in order.
    virtual Result keyEvent(const HostKeyEvent &event) = 0;
    // The console no longer has the input: the releases of the keys down may go elsewhere.
    virtual void forgetKeysDown() { }
    void setSink(Sink sink) { m_sink = std::move(sink); }

protected:
    bool deliver(const HostKeyEvent &event) { return m_sink && m_sink(event); }

private:
    Sink m_sink;
};

// The layer of the platform Qt runs on: the release hold-back for "xcb", pass-through elsewhere.
std::unique_ptr<HostKeyLayer> createHostKeyLayer(const QString &platformName);
