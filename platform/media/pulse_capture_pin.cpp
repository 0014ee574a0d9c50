/*
 * Defines a pa_stream_connect_record of the program's own, which adds one flag to the caller's and
 * passes the call on to the next definition the dynamic linker finds.
 */
#include "platform/media/pulse_capture_pin.h"

#include <dlfcn.h>

namespace {

// From PulseAudio's <pulse/def.h> (its headers are not a build dependency).
constexpr unsigned kPaStreamDontMove = 0x0200U;

struct pa_stream;
struct pa_buffer_attr;
using ConnectRecord = int (*)(pa_stream *, const char *, const pa_buffer_attr *, unsigned);

ConnectRecord pulseConnectRecord()
{
    // RTLD_NEXT searches only past this object, so the lookup cannot return the wrapper below and
    // recurse. The static keeps the first result, a null included.
    static const auto real = reinterpret_cast<ConnectRecord>(dlsym(RTLD_NEXT, "pa_stream_connect_record"));
    return real;
}

}   // namespace

extern "C" __attribute__((visibility("default"))) int pa_stream_connect_record(pa_stream *stream, const char *device,
                                                                               const pa_buffer_attr *attr,
                                                                               unsigned flags)
{
    const ConnectRecord real = pulseConnectRecord();
    return real ? real(stream, device, attr, flags | kPaStreamDontMove) : -1;
}

bool pulseCaptureStreamsPinned()
{
    return pulseConnectRecord() != nullptr;
}
