#pragma once
// The one gate of every key, text and mouse frame the console writes: whether input may pass now,
// and if not, why. Each handler asks it and logs its own text for the reason. No state, no I/O.

enum class InputRefusal {
    None,       // the frame may go out
    Inactive,   // the application is in the background or the console does not hold the input
    NoDevice,   // no device key: no camera is selected
    LinkDown,   // the device's serial port is not open
};

struct InputGateState
{
    bool applicationActive = false;   // Qt::ApplicationActive
    bool inputActive = false;         // the console holds the input (focus and activation)
    bool deviceKnown = false;         // a device key is set
    bool portOpen = false;            // that device's serial port is open

    bool foreground() const { return applicationActive && inputActive; }
};

// The first reason in the order of the enum; None when every condition holds.
InputRefusal inputRefusal(const InputGateState &state);
