/*
 * Tests the conditions in turn, so with both device and port missing the answer is NoDevice.
 */
#include "console/input_gate.h"

InputRefusal inputRefusal(const InputGateState &state)
{
    if (!state.foreground())
        return InputRefusal::Inactive;
    if (!state.deviceKnown)
        return InputRefusal::NoDevice;
    if (!state.portOpen)
        return InputRefusal::LinkDown;
    return InputRefusal::None;
}
