// The console's status texts for the main window's status bar and its debug overlay line.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "capture/camera_format.h"
#include "link/uart_manager.h"
#include "platform/core/log_text.h"

#include <QDebug>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {

constexpr qint64 kUartCheckIntervalMs = 2000;
constexpr qint64 kLabelRefreshIntervalMs = 500;

}   // namespace

void OrbelVideo::updateWatermark()
{
    const QSize source = (videoResolution.width() < 1 || videoResolution.height() < 1) ? QSize(1920, 1080)
                                                                                       : videoResolution;
    const int validWidth = source.width() - (image_info.left + image_info.right);
    const int validHeight = source.height() - (image_info.top + image_info.bottom);
    const QString calc = QStringLiteral("%1x%2").arg(validWidth).arg(validHeight);
    const QString mouse = QStringLiteral("%1,%2").arg(lastMouseTargetX).arg(lastMouseTargetY);

    if (calc != lastCalcText) {
        lastCalcText = calc;
        emit calcChanged(calc);
    }
    if (mouse != lastMouseText) {
        lastMouseText = mouse;
        emit mouseChanged(mouse);
    }
    if (lastUartText.isEmpty() || !uartCheckClock.isValid() || uartCheckClock.elapsed() >= kUartCheckIntervalMs)
        publishUartStatus();
    refreshStatusLabels();

    if (!watermarkEnabled) {
        watermarkLabel->hide();
        return;
    }
    const double ratio = validHeight != 0 ? double(validWidth) / validHeight : 0.0;
    watermarkLabel->setText(
        QStringList{QStringLiteral("Borders: T%1 L%2 B%3 R%4")
                        .arg(image_info.top)
                        .arg(image_info.left)
                        .arg(image_info.bottom)
                        .arg(image_info.right),
                    QStringLiteral("Calc: %1x%2[%3]").arg(validWidth).arg(validHeight).arg(ratio, 0, 'f', 2),
                    QStringLiteral("Resolution: %1").arg(sizeText(source)), QStringLiteral("Mouse: %1").arg(mouse)}
            .join(QStringLiteral(" | ")));
    watermarkLabel->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0,0,0,100); padding: 5px;"));
    watermarkLabel->adjustSize();
    watermarkLabel->show();
}

void OrbelVideo::flushMouseStatusBarUpdate()
{
    const QString mouse = QStringLiteral("%1,%2").arg(lastMouseTargetX).arg(lastMouseTargetY);
    if (mouse != lastMouseText) {
        lastMouseText = mouse;
        emit mouseChanged(mouse);
    }
    if (watermarkEnabled)
        updateWatermark();
}

void OrbelVideo::setWatermarkDebugInfoVisible(bool visible)
{
    watermarkEnabled = visible;
    updateWatermark();
}

// Recomputes the link text of the current device and announces it when it changed.
void OrbelVideo::publishUartStatus()
{
    uartCheckClock.start();
    const QString did = getCurrentDeviceDid();
    if (did.isEmpty() && m_awaitedDeviceIdentity.isEmpty())
        return;
    const DeviceUartManager *uart = did.isEmpty() ? nullptr : UartManager::instance()->getDeviceUartManager(did);
    const bool connected = uart && uart->connected;
    QString text = QStringLiteral("UART: disconnected");
    if (connected) {
        const int cut = uart->portName.indexOf(QStringLiteral(" ("));
        const QString port = cut >= 1 ? uart->portName.left(cut) : uart->portName;
        text = port.isEmpty() ? QStringLiteral("UART: connected") : QStringLiteral("%1: connected").arg(port);
    }
    if (text == lastUartText)
        return;
    lastUartText = text;
    emit uartStatusChanged(connected, text);
    qCDebug(zvConsole).noquote() << "[OrbelVideo::updateWatermark] UART状态已更新:" << logSafe(text);
}

// Rewrites the capture size and the rate of painted frames on a change, else at most every 500 ms;
// both texts are empty while no frame is painted.
void OrbelVideo::refreshStatusLabels()
{
    bool periodDue = false;
    if (!labelRefreshClock.isValid()) {
        labelRefreshClock.start();
    } else if (labelRefreshClock.elapsed() >= kLabelRefreshIntervalMs) {
        labelRefreshClock.restart();
        periodDue = true;
    }
    const qint64 now = paintClock.elapsed();
    const bool painting = paintedWindow.size(now).isValid();
    const QString size = painting ? sizeText(videoResolution) : QString();
    const QString rate = painting ? QStringLiteral("%1fps").arg(paintedWindow.rate(now), 0, 'f', 1) : QString();
    const bool changed = size != lastSizeText || rate != lastRateText;
    if (!changed && !periodDue)
        return;
    lastSizeText = size;
    lastRateText = rate;
    if (QStatusBar *bar = writeMainWindowStatusLabels(size, rate))
        bar->repaint();
}

// The labels "statusSection1" and "statusSection2" under the status bar of the console's main
// window; returns that status bar, or null when the console is not inside a main window with one.
QStatusBar *OrbelVideo::writeMainWindowStatusLabels(const QString &size, const QString &rate)
{
    auto *mainWindow = qobject_cast<QMainWindow *>(window());
    // statusBar() would make a bar that the window does not have.
    QStatusBar *bar = mainWindow ? mainWindow->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar)
        return nullptr;
    if (auto *label = bar->findChild<QLabel *>(QStringLiteral("statusSection1")))
        label->setText(size);
    if (auto *label = bar->findChild<QLabel *>(QStringLiteral("statusSection2")))
        label->setText(rate);
    return bar;
}
