/*
 * Keeps auto-repeat from reaching the console in one of two ways, fixed by the constructor. With
 * detectable repeat, nativeEventFilter() reports releases to m_presses and keyEvent() asks it
 * which presses to drop. Otherwise heldBack() leaves a release with m_rule and sendFence() queries
 * the server; the filter counts the answers, and m_nextTurn leads to expire(), which delivers.
 * m_longestHold takes the same last step when no answer comes.
 */
#include "platform/gui/key_layer_x11.h"
#include "platform/core/platform_log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>

#include <X11/XKBlib.h>

#include <cstdlib>

namespace {

constexpr char kFenceAtomName[] = "_ZAVRION_KEY_FENCE";

xcb_connection_t *qtConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The flag belongs to the whole X client: Qt's other windows see held keys as repeated presses too,
// which they handle as Qt does on other platforms.
bool setDetectableAutoRepeat(bool on)
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    Bool supported = False;
    // The call returns the state now in force, so both that and the supported flag must agree
    // before the request counts as met.
    return display && XkbSetDetectableAutoRepeat(display, on ? True : False, &supported) == (on ? True : False)
        && supported;
}

}   // namespace

X11KeyRepeatLayer::X11KeyRepeatLayer(Repeats repeats)
    : m_connection(qtConnection())
{
    m_detected = repeats == Repeats::Detected && setDetectableAutoRepeat(true);
    if (m_detected) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        return;
    }
    // The flag is per client and may still be on from an earlier layer; the server would then send
    // no release and press pairs for this path to match.
    if (repeats == Repeats::HeldBack)
        setDetectableAutoRepeat(false);
    m_longestHold.setSingleShot(true);
    m_longestHold.setInterval(kLongestHoldMs);
    m_nextTurn.setSingleShot(true);
    m_nextTurn.setInterval(0);
    // The time limit starts the zero timer instead of expiring at once, so key events handled in
    // that turn can still cancel the release.
    QObject::connect(&m_longestHold, &QTimer::timeout, &m_nextTurn, qOverload<>(&QTimer::start));
    QObject::connect(&m_nextTurn, &QTimer::timeout, [this] { expire(); });
    if (makeFenceWindow())
        QCoreApplication::instance()->installNativeEventFilter(this);
    else
        qCWarning(zvPlatform) << "[KeyLayer] 无法创建 X11 按键释放栅栏窗口，按键释放最多延后" << kLongestHoldMs << "ms";
}

X11KeyRepeatLayer::~X11KeyRepeatLayer()
{
    // The layer may outlive the application object, which then has no filter list to leave.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (!m_fenceWindow)
        return;
    xcb_destroy_window(m_connection, m_fenceWindow);
    xcb_flush(m_connection);
}

bool X11KeyRepeatLayer::makeFenceWindow()
{
    if (!m_connection)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // The length leaves out the terminating null: sizeof is 19, the name has 18 characters.
    // Waiting for the reply costs one round trip.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, sizeof kFenceAtomName - 1, kFenceAtomName), nullptr);
    if (!screen || !atom) {
        std::free(atom);
        return false;
    }
    m_fenceAtom = atom->atom;
    std::free(atom);
    m_fenceWindow = xcb_generate_id(m_connection);
    // Without this mask the server would not report the property changes, and each release would
    // wait for the time limit.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_fenceWindow, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    return true;
}

// Appending nothing to a property still makes the server send a PropertyNotify.
void X11KeyRepeatLayer::sendFence()
{
    // Answers come in the order of the requests, so counting is enough. After two fences
    // m_heldFence is 2: the first answer makes m_fencesAnswered 1 and the release stays, the
    // second lets it go.
    m_heldFence = ++m_fencesSent;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_fenceWindow, m_fenceAtom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
}

QString X11KeyRepeatLayer::name() const
{
    return m_detected ? QStringLiteral("x11-detectable-repeat") : QStringLiteral("x11-release-holdback");
}

HostKeyLayer::Result X11KeyRepeatLayer::keyEvent(const HostKeyEvent &event)
{
    if (!m_detected)
        return heldBack(event);
    if (m_presses.take(event) == KeyRepeatPresses::Outcome::Repeat)
        return Result::Repeat;
    return deliver(event) ? Result::Sent : Result::NotSent;
}

HostKeyLayer::Result X11KeyRepeatLayer::heldBack(const HostKeyEvent &event)
{
    // A pending expiry belongs to the release held before this event; a new hold starts its own
    // below.
    m_longestHold.stop();
    m_nextTurn.stop();
    const KeyReleaseHoldback::Step step = m_rule.take(event);
    // Goes out before the current event, or the console would see the keys out of order.
    if (step.heldFirst)
        deliver(*step.heldFirst);
    switch (step.outcome) {
    case KeyReleaseHoldback::Outcome::Deliver: return deliver(event) ? Result::Sent : Result::NotSent;
    case KeyReleaseHoldback::Outcome::Hold:
        // Without the window only the time limit ends the hold.
        if (m_fenceWindow)
            sendFence();
        m_longestHold.start();
        return Result::Held;
    case KeyReleaseHoldback::Outcome::Repeat: break;
    }
    return Result::Repeat;
}

bool X11KeyRepeatLayer::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events made by SendEvent; masking it leaves the plain event type.
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_RELEASE && m_detected) {
        // Seen before Qt hands the release on, to the console or to whatever takes it first.
        const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event);
        m_presses.letGo(release->detail, release->time);
        return false;
    }
    if (type != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window != m_fenceWindow || notify->atom != m_fenceAtom)
        return false;
    // Counted even when nothing is held, or later answers would lag behind m_fencesSent.
    ++m_fencesAnswered;
    if (m_rule.holding() && m_fencesAnswered >= m_heldFence)
        m_nextTurn.start();
    // Consumed here, since the window is unknown to Qt.
    return true;
}

void X11KeyRepeatLayer::expire()
{
    if (const std::optional<HostKeyEvent> held = m_rule.expire())
        deliver(*held);
}
