#pragma once
// A key layer for tests: presses go at once, every release waits until the test lets it go.

#include "platform/gui/key_layer.h"

#include <QList>

class FakeKeyLayer : public HostKeyLayer
{
public:
    QString name() const override { return QStringLiteral("fake"); }
    Result keyEvent(const HostKeyEvent &event) override;
    // Delivers the held releases in order; how many of them were sent.
    int releaseHeld();

    QList<HostKeyEvent> seen;   // every event handed in
    QList<HostKeyEvent> held;
};
