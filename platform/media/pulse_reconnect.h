#pragma once
// Qt 6.4's PulseAudio clients (one lists the devices, one carries the streams) try the sound
// server once more, three seconds after losing it; when the server is not back by then, they give
// up for good; and a client that connects again keeps the devices of the server that went beside
// the new server's. The program's pa_context_new, pa_context_set_state_callback,
// pa_context_set_subscribe_callback and pa_context_connect stand in for PulseAudio's to see that
// happen: a client that gave up can be asked to try again, and one connecting again is first
// told that the devices it had are gone.

// True when one of Qt's clients had given up and was asked to connect again (on its own thread,
// once this returns). Until it has connected, what Qt lists of the sound server is out of date.
bool reconnectSoundServerIfDropped();
