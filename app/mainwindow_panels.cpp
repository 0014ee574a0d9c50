// Switching the host area between its panels: the device window (made at construction), the
// tools page and the message panel (each made on first request, then only hidden and shown).
// The handlers keep at most one of them visible.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/app_log.h"
#include "app/messagewidget.h"
#include "app/tools.h"

#include "console/orbelvideo.h"
#include "devices/device.h"

#include <QVBoxLayout>

namespace {

// Accepts null because the tools page and the message panel do not exist until they are first
// needed, yet each handler hides the other panels without checking.
void hideIfVisible(QWidget *panel)
{
    if (panel && panel->isVisible())
        panel->hide();
}

void showAndRaise(QWidget *panel)
{
    panel->show();
    panel->raise();
}

}   // namespace

// The other panels are hidden first, then the device window is shown, or merely raised and
// activated if it was already visible. Unlike the lazily made panels, m_device is used without a
// check, so it must exist before the button can be clicked.
void MainWindow::onDeviceBtnClicked()
{
    hideIfVisible(m_tools);
    hideIfVisible(m_messageWidget);
    if (m_device->isVisible()) {
        m_device->raise();
        m_device->activateWindow();
    } else {
        showAndRaise(m_device);
    }
}

// A click while the tools page shows only closes the console's popups.
void MainWindow::onToolBtnClicked()
{
    closeConsolePopups();
    hideIfVisible(m_messageWidget);
    // Must come before m_tools is used. The page hides itself in its constructor, so one made just
    // now counts as not visible and is shown by the branch below.
    ensureToolsCreated();
    if (!m_tools->isVisible()) {
        hideIfVisible(m_device);
        showAndRaise(m_tools);
    }
}

// Unlike the tools button, this shows the page whatever its present state and then selects the log
// page, which also reloads the file list.
void MainWindow::onLogToolBtnClicked()
{
    ensureToolsCreated();
    hideIfVisible(m_device);
    hideIfVisible(m_messageWidget);
    showAndRaise(m_tools);
    m_tools->showLogMngPage();
}

// The panel is created before the others are hidden, and it may already hold messages, since
// appendMessage creates it too.
void MainWindow::onMailBtnClicked()
{
    closeConsolePopups();
    ensureMessageWidgetCreated();
    hideIfVisible(m_device);
    hideIfVisible(m_tools);
    showAndRaise(m_messageWidget);
}

// Does nothing on later calls, so the page and its state last as long as the host widget that owns
// it.
void MainWindow::ensureToolsCreated()
{
    if (m_tools)
        return;
    m_tools = new tools(ui->multiDialogWidget);
    hostAreaLayout()->addWidget(m_tools);
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 工具页已创建");
}

void MainWindow::ensureMessageWidgetCreated()
{
    if (m_messageWidget)
        return;
    // Without a host area the panel becomes a child of the main window itself, and the layout step
    // below is skipped.
    QWidget *parent = ui->multiDialogWidget ? ui->multiDialogWidget : static_cast<QWidget *>(this);
    m_messageWidget = new MessageWidget(parent);
    if (ui->multiDialogWidget)
        hostAreaLayout()->addWidget(m_messageWidget);
    // Creation must not show the panel: appendMessage may be the one that triggers it while
    // another panel is in use. An explicitly hidden child also stays hidden when its parent is
    // shown.
    m_messageWidget->hide();
}

// Works whether or not the panel was ever opened; the message is stored in a hidden panel and the
// visible one does not change.
void MainWindow::appendMessage(const QString &text)
{
    ensureMessageWidgetCreated();
    m_messageWidget->appendMessage(text);
}

void MainWindow::hideAllChildWindows()
{
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::hideAllChildWindows] 开始隐藏所有子窗口");
    closeConsolePopups();
    // Does the same test as hideIfVisible but also logs the name of each panel it really hides.
    const auto hide = [](QWidget *panel, const char *name) {
        if (!panel || !panel->isVisible())
            return;
        panel->hide();
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::hideAllChildWindows] 已隐藏:") << name;
    };
    hide(m_device, "device");
    hide(m_tools, "tools");
    hide(m_messageWidget, "messageWidget");
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow::hideAllChildWindows] 完成");
}

// ---- the console's and the device window's operations ----

void MainWindow::closeConsolePopups()
{
    if (m_video)
        m_video->closePopupWindows();
}

void MainWindow::openConsoleDeviceSettings()
{
    if (m_video)
        m_video->showDeviceSettingsDialog();
}

// The row is the index that rebuildDeviceMenu captured in the menu entry.
void MainWindow::activateDeviceRow(int row)
{
    if (m_device)
        m_device->activateRowLikeDoubleClick(row);
}

bool MainWindow::initSerialPort()
{
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 串口处理已移至 OrbelVideo");
    return true;
}

void MainWindow::applyDarkTheme()
{ }
