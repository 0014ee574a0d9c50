/*
 * Copies Qt's key events into the HostKeyEvent that the layers work on, and picks the layer by the
 * platform's name. The direct layer keeps no state: each event reaches the sink before keyEvent()
 * returns.
 */
#include "platform/gui/key_layer.h"

#include "platform/gui/key_layer_x11.h"

#include <QKeyEvent>

HostKeyEvent hostKeyEventOf(const QKeyEvent &event)
{
    HostKeyEvent e;
    e.key = event.key();
    e.press = event.type() == QEvent::KeyPress;
    e.autoRepeat = event.isAutoRepeat();
    e.timestamp = event.timestamp();
    e.scanCode = event.nativeScanCode();
    e.modifiers = event.modifiers();
    e.text = event.text();
    return e;
}

namespace {

// Every event at once, as Qt delivered it.
class DirectKeyLayer : public HostKeyLayer
{
public:
    QString name() const override { return QStringLiteral("direct"); }
    // Without a sink deliver() is false, so the event counts as NotSent.
    Result keyEvent(const HostKeyEvent &event) override { return deliver(event) ? Result::Sent : Result::NotSent; }
};

}   // namespace

std::unique_ptr<HostKeyLayer> createHostKeyLayer(const QString &platformName)
{
    if (platformName == QLatin1String("xcb"))
        return std::make_unique<X11KeyRepeatLayer>();
    return std::make_unique<DirectKeyLayer>();
}
