// MainWindow: the update check, the badge on settingBtn and the about box that leads to the
// new-version dialog.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/aboutdialog.h"
#include "app/appupdatechecker.h"
#include "app/newversiondialog.h"

#include <QFontMetrics>
#include <QTimer>

namespace {

constexpr int kUpdateCheckDelayMs = 400;
constexpr int kBadgeInsetPx = 5;

}   // namespace

// The result signal is connected before the check can start, so no answer is missed. The check
// starts 400 ms later from the event loop, and the timer is bound to this window, so it is dropped
// if the window is destroyed first.
void MainWindow::createUpdateChecker()
{
    m_updateChecker = new AppUpdateChecker(this);
    connect(m_updateChecker, &AppUpdateChecker::checkFinished, this, &MainWindow::onUpdateCheckFinished);
    QTimer::singleShot(kUpdateCheckDelayMs, this, [this] {
        if (m_updateChecker)
            m_updateChecker->startCheck();
    });
}

// A red dot in settingBtn's top-right corner, hidden until a check finds another version.
void MainWindow::createSettingBadge()
{
    m_settingBadge = new QLabel(QStringLiteral("🔴"), ui->settingBtn);
    m_settingBadge->setObjectName(QStringLiteral("settingBadge"));
    QFont font = m_settingBadge->font();
    // Half the font's height, but at least 5 pixels: a height of 16 gives 8, a height of 8 gives 5
    // instead of 4.
    font.setPixelSize(qMax(QFontMetrics(font).height() / 2, 5));
    m_settingBadge->setFont(font);
    // Clicks on the dot go through to the button beneath it.
    m_settingBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_settingBadge->hide();
    ui->settingBtn->installEventFilter(this);
    // The first placement waits until control returns to the event loop, because the button's
    // width may not be final here.
    QTimer::singleShot(0, this, &MainWindow::updateSettingBadgeGeometry);
}

void MainWindow::updateSettingBadgeGeometry()
{
    if (!m_settingBadge || !ui->settingBtn)
        return;
    m_settingBadge->adjustSize();
    // Keeps the inset on the right, and never lets x go negative. A 40 pixel button with a 12
    // pixel badge gives 28 - 5 = 23; a button narrower than the badge gives 5 - 5 = 0.
    const int x = qMax(ui->settingBtn->width() - m_settingBadge->width(), kBadgeInsetPx) - kBadgeInsetPx;
    m_settingBadge->move(x, kBadgeInsetPx);
}

void MainWindow::onSettingBtnClicked()
{
    showAboutDialog();
}

void MainWindow::showAboutDialog()
{
    AboutDialog about(this, m_hasUpdate);
    // Any result other than the update link ends here; the new-version dialog opens after the
    // about box has closed.
    if (about.exec() != AboutDialog::kUpdateLinkResult)
        return;
    NewVersionDialog newVersion(this, m_latestManifest);
    newVersion.exec();
}

void MainWindow::onUpdateCheckFinished(bool hasDifferentVersion, const AppVersionManifest &manifest)
{
    m_hasUpdate = hasDifferentVersion;
    // A check that finds no difference clears the stored manifest, so details of an earlier result
    // do not linger.
    m_latestManifest = hasDifferentVersion ? manifest : AppVersionManifest();
    if (m_settingBadge)
        m_settingBadge->setVisible(hasDifferentVersion);
    updateSettingBadgeGeometry();
}
