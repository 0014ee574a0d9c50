#pragma once
// The user's consent to camera and microphone use, asked of the platform. This desktop has no
// consent prompt, so both are granted; tests can make the answer undetermined (requests then
// wait for answerForTesting), denied, or granted later. GUI thread only.

#include <QObject>

#include <functional>

class PlatformConsent
{
public:
    enum class Status { Undetermined, Granted, Denied };
    enum class Resource { Camera, Microphone };
    using Callback = std::function<void(Status)>;

    PlatformConsent() = delete;

    static Status check(Resource resource);
    // Asks for consent. The answer arrives on the GUI thread in a later event-loop turn, never
    // inside this call, and not at all once context is destroyed.
    static void request(Resource resource, QObject *context, Callback callback);

    // What check answers from now on; pending requests keep waiting.
    static void setStatusForTesting(Resource resource, Status status);
    // The user answers: the status becomes status and every pending request is answered.
    static void answerForTesting(Resource resource, Status status);
    static int pendingRequestCountForTesting(Resource resource);
    // Back to both granted, no pending requests.
    static void resetForTesting();
};

// How a consent status is logged: "未确定", "已授予" or "被拒绝".
const char *consentText(PlatformConsent::Status status);
