// The frameless window's own frame: edge resize, dragging and double-clicking the menu bar,
// painting, hiding the panels while minimized, closing the console's popups on a move, and the
// key trace.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/app_log.h"
#include "app/customtitlebar.h"
#include "app/frame_rules.h"
#include "app/messagewidget.h"
#include "app/tools.h"
#include "console/keyboard_hook.h"
#include "platform/gui/keyboard_tap.h"

#include "devices/device.h"
#include "link/keylog_policy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {

constexpr int kRestorePanelsDelayMs = 100;
const QColor kBackground(0x23, 0x23, 0x23);

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}   // namespace

// ---- edge resize ----

Qt::Edges MainWindow::getResizeEdges(const QPoint &pos) const
{
    const int titleBarHeight = m_titleBar && m_titleBar->isVisible() ? m_titleBar->height() : 0;
    return resizeEdgesAt(pos, size(), titleBarHeight);
}

void MainWindow::updateCursor(const Qt::Edges &edges)
{
    setCursor(cursorForEdges(edges));
    // Child widgets cover every band, so the band's cursor is shown over them while the pointer is in it.
    if (edges && m_edgeCursorShown) {
        QGuiApplication::changeOverrideCursor(cursorForEdges(edges));
    } else if (edges) {
        QGuiApplication::setOverrideCursor(cursorForEdges(edges));
        m_edgeCursorShown = true;
    } else if (m_edgeCursorShown) {
        QGuiApplication::restoreOverrideCursor();
        m_edgeCursorShown = false;
    }
}

void MainWindow::handleResize(const QPoint &globalPos)
{
    if (!m_resizing || !m_resizeEdges)
        return;
    setGeometry(
        resizedGeometry(m_resizeStartGeometry, m_resizeEdges, globalPos - m_resizeStartGlobalPos, minimumSize()));
}

// The frame's edge rule where the pointer really is, whichever child widget it is over. A left press
// in a band hands the resize to the window manager; without one the window resizes itself. Returns
// true for a consumed event.
bool MainWindow::filterEdgeEvent(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave && watched == this && !m_resizing) {
        updateCursor({});
        return false;
    }
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (m_resumeGrabAfterResize) {
        m_resumeGrabAfterResize = false;
        if (keyboardHookTapActive() && isActiveWindow())
            keyboardTapBackend().setEnabled(true);
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseMove) {
        if (m_resizing) {
            handleResize(global);
            return true;
        }
        if (mouse->buttons() == Qt::NoButton)
            updateCursor(getResizeEdges(mapFromGlobal(global)));
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (!m_resizing || mouse->button() != Qt::LeftButton)
            return false;
        m_resizing = false;
        m_resizeEdges = {};
        updateCursor({});
        return true;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Qt::Edges edges = getResizeEdges(mapFromGlobal(global));
    if (!edges)
        return false;
    // The window manager's resize needs the keyboard, which the console's hook holds: the hook's
    // grab pauses until the pointer is back in the window.
    KeyboardTapBackend &tap = keyboardTapBackend();
    const bool grabbing = keyboardHookTapActive() && tap.isEnabled();
    if (grabbing)
        tap.setEnabled(false);
    if (windowHandle() && windowHandle()->startSystemResize(edges)) {
        m_resumeGrabAfterResize = grabbing;
        return true;
    }
    if (grabbing)
        tap.setEnabled(true);
    m_resizing = true;
    m_resizeEdges = edges;
    m_resizeStartGlobalPos = global;
    m_resizeStartGeometry = geometry();
    return true;
}

// ---- event filter: the badge on settingBtn, central widget background, menu-bar drag ----

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (filterEdgeEvent(watched, event))
        return true;
    if (watched == ui->settingBtn && event->type() == QEvent::Resize) {
        updateSettingBadgeGeometry();
        return false;
    }
    if (watched == ui->centralwidget && event->type() == QEvent::Paint) {
        QPainter painter(ui->centralwidget);
        painter.fillRect(ui->centralwidget->rect(), kBackground);
        return false;
    }
    // A window manager that maps the minimized window again (a task bar, an activation) can leave
    // Qt's state minimized: shown again is restored.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()
        && (windowState() & Qt::WindowMinimized)) {
        QTimer::singleShot(0, this, [this] {
            if (windowHandle() && windowHandle()->isExposed() && (windowState() & Qt::WindowMinimized))
                setWindowState(windowState() & ~Qt::WindowMinimized);
        });
        return false;
    }
    if (watched == m_menuBar && m_menuBar) {
        if (filterMenuBarEvent(event))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns true only for a consumed event (the double click).
bool MainWindow::filterMenuBarEvent(QEvent *event)
{
    const auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (!mouse)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton && !m_menuBar->actionAt(mouse->position().toPoint())) {
            m_menuDragging = true;
            m_menuDragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        return false;
    case QEvent::MouseMove:
        if (m_menuDragging && (mouse->buttons() & Qt::LeftButton))
            move(mouse->globalPosition().toPoint() - m_menuDragOffset);
        return false;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton)
            m_menuDragging = false;
        return false;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() == Qt::LeftButton && m_titleBar) {
            m_titleBar->toggleMaximizeRestore();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---- painting ----

// Only the part to be repainted: a tile's new picture must not repaint the whole window.
void MainWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), kBackground);
    QWidget *central = ui->centralwidget;
    if (!central)
        return;
    const QRegion dirty = event->region().translated(-central->pos()) & central->rect();
    if (dirty.isEmpty())
        return;
    painter.save();
    painter.setClipRect(central->geometry(), Qt::ReplaceClip);
    painter.translate(central->pos());
    central->render(&painter, QPoint(0, 0), dirty, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.restore();
}

// ---- window state, moves and resizes ----

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool minimized = windowState() & Qt::WindowMinimized;
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        if (minimized && !wasMinimized)
            onMinimized();
        else if (!minimized && wasMinimized)
            onRestoredFromMinimized();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::onMinimized()
{
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::changeEvent] 窗口最小化，记录并隐藏子窗口");
    m_restoreDeviceVisible = m_device && m_device->isVisible();
    m_restoreToolsVisible = m_tools && m_tools->isVisible();
    m_restoreMessageVisible = m_messageWidget && m_messageWidget->isVisible();
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::changeEvent] 最小化前可见: device=%1 tools=%2 message=%3")
                                    .arg(boolText(m_restoreDeviceVisible), boolText(m_restoreToolsVisible),
                                         boolText(m_restoreMessageVisible));
    hideAllChildWindows();
    if (windowHandle())
        windowHandle()->installEventFilter(this);
}

void MainWindow::onRestoredFromMinimized()
{
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::changeEvent] 窗口从最小化恢复");
    repaint();
    ui->centralwidget->repaint();
    QTimer::singleShot(kRestorePanelsDelayMs, this, [this] {
        const auto reshow = [](bool flag, QWidget *panel, const char *name) {
            if (!flag || !panel)
                return;
            qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::changeEvent] 恢复显示:") << name;
            panel->show();
            panel->raise();
        };
        reshow(m_restoreDeviceVisible, m_device, "device");
        reshow(m_restoreToolsVisible, m_tools, "tools");
        reshow(m_restoreMessageVisible, m_messageWidget, "messageWidget");
        m_restoreDeviceVisible = m_restoreToolsVisible = m_restoreMessageVisible = false;
        repaint();
        ui->centralwidget->repaint();
    });
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::resizeEvent] 新尺寸: %1x%2, 旧尺寸: %3x%4")
                                    .arg(event->size().width())
                                    .arg(event->size().height())
                                    .arg(event->oldSize().width())
                                    .arg(event->oldSize().height());
    if (m_video && ui->multiDialogWidget->layout())
        ui->multiDialogWidget->layout()->update();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    qCDebug(zvApp).noquote()
        << QStringLiteral("******** mainwindow moveEvent position: %1, %2").arg(event->pos().x()).arg(event->pos().y());
    QMainWindow::moveEvent(event);
    if (event->pos() != event->oldPos() && m_video) {
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::moveEvent] 窗口移动: (%1, %2) -> (%3, %4)")
                                        .arg(event->oldPos().x())
                                        .arg(event->oldPos().y())
                                        .arg(event->pos().x())
                                        .arg(event->pos().y());
        closeConsolePopups();
    }
}

// ---- key trace ----
// The window acts on no key. Keys the console refuses arrive here, so their values are traced only
// while key logging is switched on.

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (QApplication::activeWindow() && zvKeyLoggingEnabled())
        qCDebug(zvApp).noquote() << keyPressTrace(event->key(), event->text());
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (QApplication::activeWindow() && zvKeyLoggingEnabled())
        qCDebug(zvApp).noquote() << keyReleaseTrace(event->key(), event->text(), event->modifiers());
    QMainWindow::keyReleaseEvent(event);
}
