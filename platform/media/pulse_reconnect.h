#pragma once
// Qt 6.4's PulseAudio clients (one lists the devices, one carries the streams) try the sound
// server once more, three seconds after losing it; when the server is not back by then, they give
// up for good, and the list keeps the devices of the server that went. The program's
// pa_context_new, pa_context_set_state_callback and pa_context_connect stand in for PulseAudio's
// to see that happen, and the clients can then be asked to try again.

// True when one of Qt's clients had given up and was asked to connect again (on its own thread,
// once this returns). Until it has connected, what Qt lists of the sound server is out of date.
bool reconnectSoundServerIfDropped();
