// The left button bar, the menu bar and its menus, and the device menu.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/app_log.h"
#include "app/buildsettings.h"
#include "app/panel_rules.h"
#include "app/presseffect.h"

#include "devices/device.h"
#include "platform/gui/outside_text.h"

#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QUrl>

namespace {

constexpr QSize kLeftBarIconSize(22, 22);

}   // namespace

// Builds the whole menu bar once, including an empty device menu whose entries come later from
// rebuildDeviceMenu. That method returns early while m_deviceMenu is null, so it has an effect
// only after this one has run.
void MainWindow::createMenus()
{
    m_menuBar = new QMenuBar(this);
    QMenu *appMenu = m_menuBar->addMenu(tr("Zavrion"));
    QAction *about = appMenu->addAction(QIcon(QStringLiteral(":/images/menu/info.png")), tr("关于"));
    // A menu role lets Qt move the action into the application menu on macOS; on other platforms
    // the action stays where it was added.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAboutDialog);
    appMenu->addSeparator();
    QAction *minimize = appMenu->addAction(style()->standardIcon(QStyle::SP_TitleBarMinButton), tr("最小化"));
    connect(minimize, &QAction::triggered, this, &QWidget::showMinimized);
    QAction *maximize = appMenu->addAction(style()->standardIcon(QStyle::SP_TitleBarMaxButton), tr("最大化"));
    // One entry serves both directions: the window's state is read at the click, so a maximized
    // window goes back to its normal size.
    connect(maximize, &QAction::triggered, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    appMenu->addSeparator();
    QAction *quit = appMenu->addAction(style()->standardIcon(QStyle::SP_TitleBarCloseButton), tr("关闭"));
    // The entry closes this window instead of quitting the application directly, so the window's
    // close event still runs and can act first.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    m_deviceMenu = m_menuBar->addMenu(tr("设备(&D)"));
    // QMenu does not show the tooltips of its actions by default; without this the full texts that
    // rebuildDeviceMenu sets as tooltips would never appear.
    m_deviceMenu->setToolTipsVisible(true);

    QMenu *toolsMenu = m_menuBar->addMenu(tr("工具(&T)"));
    QAction *showLog = toolsMenu->addAction(QIcon(QStringLiteral(":/images/tool/log.png")), tr("显示日志"));
    connect(showLog, &QAction::triggered, this, &MainWindow::onLogToolBtnClicked);

    setMenuBar(m_menuBar);
    // The bar's events now pass through MainWindow's eventFilter before the bar handles them.
    m_menuBar->installEventFilter(this);
}

void MainWindow::connectLeftBarButtons()
{
    const struct
    {
        QToolButton *button;
        const char *icon;
    } icons[] = {
        {ui->deviceBtn, ":/images/devices_other_24dp_5F6368.png"},
        {ui->toolBtn, ":/images/home_repair_service_24dp_5F6368.png"},
        {ui->homeBtn, ":/images/home_24dp_5F6368.png"},
        {ui->mailBtn, ":/images/email_24dp_5F6368.png"},
        {ui->notifyBtn, ":/images/notifications_24dp_5F6368.png"},
        {ui->groupBtn, ":/images/diversity_3_24dp_5F6368.png"},
        {ui->helpBtn, ":/images/help_24dp_5F6368.png"},
        {ui->settingBtn, ":/images/menu_24dp_5F6368_FILL0_wght400_GRAD0_opsz24.png"},
    };
    for (const auto &entry : icons) {
        entry.button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        entry.button->setIconSize(kLeftBarIconSize);
    }
    ui->settingBtn->setToolTip(tr("关于与版本更新"));

    // Null receiver and slot drop each connection of clicked on these three buttons, whoever made
    // it, so the handlers connected below are the ones left and a click is not handled twice. The
    // pressed and released signals, which the press effect uses, are untouched.
    for (QToolButton *button : {ui->deviceBtn, ui->toolBtn, ui->settingBtn})
        disconnect(button, &QToolButton::clicked, nullptr, nullptr);
    connect(ui->deviceBtn, &QToolButton::clicked, this, &MainWindow::onDeviceBtnClicked);
    connect(ui->toolBtn, &QToolButton::clicked, this, &MainWindow::onToolBtnClicked);
    connect(ui->homeBtn, &QToolButton::clicked, this, &MainWindow::onHomeBtnClicked);
    connect(ui->mailBtn, &QToolButton::clicked, this, &MainWindow::onMailBtnClicked);
    connect(ui->helpBtn, &QToolButton::clicked, this, &MainWindow::onHelpBtnClicked);
    connect(ui->settingBtn, &QToolButton::clicked, this, &MainWindow::onSettingBtnClicked);
}

// Has to run after connectLeftBarButtons: the effect remembers the icon size at installation and
// restores it on release. With 22 by 22 set, a press shows 26 by 26 (default growth 4) and a
// release goes back to 22; installed earlier, the first release would bring back the older size.
void MainWindow::installLeftBarPressEffects()
{
    for (QToolButton *button : {ui->deviceBtn, ui->toolBtn, ui->homeBtn, ui->mailBtn, ui->notifyBtn, ui->groupBtn,
                                ui->helpBtn, ui->settingBtn})
        installIconPressEffect(button);
}

void MainWindow::onHomeBtnClicked()
{
    openMakerPage(makerHomeUrl(), "home");
}

void MainWindow::onHelpBtnClicked()
{
    openMakerPage(makerHelpUrl(), "help");
}

// The pages are settings of the build; an empty one opens nothing.
void MainWindow::openMakerPage(const QString &url, const char *what)
{
    if (url.isEmpty()) {
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 未配置网页地址，不打开:") << what;
        return;
    }
    // Tolerant mode lets QUrl repair small mistakes in the configured address, such as a space,
    // instead of rejecting it.
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void MainWindow::rebuildDeviceMenu()
{
    // May be called before the menu or the device window exists; it then does nothing and must be
    // called again later.
    if (!m_deviceMenu || !m_device)
        return;
    // The menu owns the actions it made, so clearing it deletes them together with their
    // connections; no old row number survives a rebuild.
    m_deviceMenu->clear();
    QAction *settings = m_deviceMenu->addAction(QIcon(QStringLiteral(":/images/device/cable.png")),
                                                tr("设备设置\u2026"));
    settings->setToolTip(tr("视频设备、输入音频、串口、波特率"));
    connect(settings, &QAction::triggered, this, &MainWindow::openConsoleDeviceSettings);
    m_deviceMenu->addSeparator();

    const QStringList texts = deviceMenuEntryTexts(m_device->deviceDescriptionMenuLabels());
    if (texts.isEmpty()) {
        // A disabled entry tells the user that the list is empty and cannot be triggered.
        m_deviceMenu->addAction(tr("（无可用设备）"))->setEnabled(false);
        return;
    }
    const QIcon icon(QStringLiteral(":/images/menu/video-device.png"));
    for (int row = 0; row < texts.size(); ++row) {
        // The visible text is adapted with the menu's font metrics, while the tooltip below is
        // built from the complete text.
        QAction *entry = m_deviceMenu->addAction(icon, menuEntryText(texts.at(row), m_deviceMenu->fontMetrics()));
        entry->setToolTip(plainToolTip(texts.at(row)));
        // The row is captured by value and is the label's position in the list, so entries must
        // stay in the order of the device table. If the table changes, the menu has to be rebuilt
        // or an entry would activate a different row.
        connect(entry, &QAction::triggered, this, [this, row] { activateDeviceRow(row); });
    }
}
