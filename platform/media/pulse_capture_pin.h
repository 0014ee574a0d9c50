#pragma once
// Capture streams of this process stay on the input they were opened on. Qt 6.4 opens its
// PulseAudio record streams without PulseAudio's don't-move flag, so a stream whose input goes is
// moved to the default input; the program's own pa_stream_connect_record adds the flag before it
// calls PulseAudio's, and such a stream ends instead.

// True when PulseAudio's function was found (the program speaks to PulseAudio at all); calling it
// also keeps the wrapper in the program.
bool pulseCaptureStreamsPinned();
