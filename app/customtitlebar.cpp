/*
 * Moves, minimizes, maximizes, restores and closes the top-level window from three buttons and the
 * bar's own mouse events. The maximize button and the double click meet in
 * toggleMaximizeRestore(), which picks maximizeWindow() or restoreWindow() by m_isMaximized;
 * dragging a maximized window restores it first. Both change the flag and the button at once and
 * leave the layout to a short timer. An application-wide event filter clears hover left behind on
 * a button.
 */
#include "app/customtitlebar.h"

#include "console/getqssstring.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kBarHeight = 35;
constexpr int kButtonSize = 30;
constexpr int kRelayoutDelayMs = 10;

// activate() does nothing on a layout that counts as up to date, so invalidate() has to come
// first.
void relayout(QWidget *window)
{
    if (QLayout *layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

}   // namespace

CustomTitleBar::CustomTitleBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kBarHeight);
    setObjectName(QStringLiteral("customTitleBar"));
    setupUi();
    // A window already maximized here has no saved geometry yet; restoreWindow() then finds
    // m_normalGeometry invalid and leaves the size to showNormal().
    if (parent && parent->isWindow())
        m_isMaximized = parent->isMaximized();
    updateMaximizeButtonIcon();
    // Installed on the application because the moves that reveal a stale hover go to other
    // widgets. It follows setupUi(), since dropStaleHover() dereferences all three buttons.
    qApp->installEventFilter(this);
}

void CustomTitleBar::setupUi()
{
    const auto makeButton = [this](const char *name, const QString &text) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(kButtonSize, kButtonSize);
        return button;
    };
    m_closeButton = makeButton("closeButton", QStringLiteral("x"));
    m_minimizeButton = makeButton("minimizeButton", QStringLiteral("-"));
    m_maximizeButton = makeButton("maximizeButton", QStringLiteral("[]"));
    connect(m_closeButton, &QPushButton::clicked, this, &CustomTitleBar::onCloseButtonClicked);
    connect(m_minimizeButton, &QPushButton::clicked, this, &CustomTitleBar::onMinimizeButtonClicked);
    connect(m_maximizeButton, &QPushButton::clicked, this, &CustomTitleBar::onMaximizeRestoreButtonClicked);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_closeButton);
    layout->addWidget(m_minimizeButton);
    layout->addWidget(m_maximizeButton);
    layout->addStretch();

    setStyleSheet(getQssString(QStringLiteral(":/res/qss/customtitlebar.css")));
}

void CustomTitleBar::updateMaximizeButtonIcon()
{
    m_maximizeButton->setText(m_isMaximized ? QStringLiteral("\u25AB") : QStringLiteral("\u25A1"));
}

void CustomTitleBar::onMinimizeButtonClicked()
{
    if (QWidget *w = window())
        w->showMinimized();
}

void CustomTitleBar::onCloseButtonClicked()
{
    if (QWidget *w = window())
        w->close();
}

void CustomTitleBar::onMaximizeRestoreButtonClicked()
{
    toggleMaximizeRestore();
}

void CustomTitleBar::toggleMaximizeRestore()
{
    QWidget *w = window();
    if (!w)
        return;
    if (m_isMaximized)
        restoreWindow(w);
    else
        maximizeWindow(w);
}

void CustomTitleBar::maximizeWindow(QWidget *window)
{
    // Read before showMaximized(), after which geometry() would describe the maximized window.
    m_normalGeometry = window->geometry();
    m_isMaximized = true;
    updateMaximizeButtonIcon();
    window->showMaximized();
    // The window is the timer's context: a window gone by then is left alone.
    QTimer::singleShot(kRelayoutDelayMs, Qt::PreciseTimer, window, [window] { relayout(window); });
}

void CustomTitleBar::restoreWindow(QWidget *window)
{
    m_isMaximized = false;
    updateMaximizeButtonIcon();
    window->showNormal();
    // Copied so that the lambda needs no access to the bar: the timer is bound to the window's
    // lifetime, not to the bar's.
    const QRect normal = m_normalGeometry;
    QTimer::singleShot(kRelayoutDelayMs, Qt::PreciseTimer, window, [window, normal] {
        if (normal.isValid())
            window->setGeometry(normal);
        relayout(window);
    });
}

bool CustomTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches: the base class returns false, so the move still reaches its
    // receiver.
    if (event->type() == QEvent::MouseMove)
        dropStaleHover(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
    return QWidget::eventFilter(watched, event);
}

// A modal box opened from a menu item over a dot and closed with the pointer still there leaves Qt
// sending that dot no leave: it kept its hover look wherever the pointer went.
void CustomTitleBar::dropStaleHover(const QPoint &global)
{
    for (QPushButton *dot : {m_closeButton, m_minimizeButton, m_maximizeButton}) {
        if (!dot->testAttribute(Qt::WA_UnderMouse) || dot->rect().contains(dot->mapFromGlobal(global)))
            continue;
        // Clearing the flag also keeps the next mouse move from sending this dot a second leave.
        dot->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(dot, &leave);
        dot->update();
    }
}

void CustomTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // With the pointer at (500, 310) and the frame corner at (480, 300) the offset is (20, 10); a
    // move to (600, 400) then puts the corner at (580, 390).
    if (QWidget *w = window())
        m_dragOffset = event->globalPosition().toPoint() - w->frameGeometry().topLeft();
    m_dragging = true;
    event->accept();
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    QWidget *w = window();
    if (w) {
        // restoreWindow() clears m_isMaximized, so later moves of the same drag skip this branch.
        // The offset taken at the press belonged to the maximized frame and is replaced by the
        // middle of the bar.
        if (m_isMaximized) {
            restoreWindow(w);
            m_dragOffset = QPoint(width() / 2, height() / 2);
        }
        w->move(event->globalPosition().toPoint() - m_dragOffset);
    }
    event->accept();
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    event->accept();
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The base handler, not called here, would pass the event on to mousePressEvent() and so start
    // a drag.
    toggleMaximizeRestore();
    event->accept();
}
