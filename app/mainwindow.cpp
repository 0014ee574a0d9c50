/*
 * Builds the main window, feeds its status bar and takes it all down again. The constructor makes
 * the console and the status widgets, loads the form, moves the form's widgets into rows, and then
 * puts the device window, which is handed the console, into the host area. Once the console's
 * signals are connected, they write status sections 3 to 5 and the passing tip on the right.
 * Centring and the font change are left to timers, which fire only when the event loop runs. The
 * destructor removes the console before the device window.
 */
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/app_log.h"
#include "app/customtitlebar.h"
#include "app/frame_rules.h"

#include "console/getqssstring.h"
#include "console/device_command_rules.h"
#include "console/orbelvideo.h"
#include "devices/device.h"
#include "platform/core/log_text.h"
#include "platform/gui/outside_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kStatusTipMs = kStatusMessageMs;
// Both delays count from the constructor, so centring comes due 100 ms before the font change.
constexpr int kCentreDelayMs = 100;
constexpr int kFontDelayMs = 200;

}   // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow)
{
    m_video = new OrbelVideo(this);

    m_statusSection1Label = new QLabel(QStringLiteral("..."), this);
    m_statusSection2Label = new QLabel(QStringLiteral("Mouse: N/A"), this);
    m_statusSection3Label = new QLabel(QStringLiteral("Freq: N/A"), this);
    m_statusSection4Label = new QLabel(QStringLiteral("Delta: 0, 0"), this);
    m_statusSection5Label = new QLabel(QStringLiteral("UART: unknown"), this);
    m_statusTipLabel = new QLabel(this);
    m_statusTipTimer = new QTimer(this);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    ui->setupUi(this);
    ui->centralwidget->installEventFilter(this);
    // Has to follow setupUi(): from here on eventFilter() sees the events of the whole application
    // and compares their targets with ui->settingBtn and ui->centralwidget. Members made further
    // down are still null at this point, which is why the filter's helpers test m_titleBar.
    qApp->installEventFilter(this);   // the edge bands, over whichever child widget
    m_titleBar = new CustomTitleBar(this);

    buildRows();
    buildStatusBar();
    createMenus();
    // Both sheets go in as one string, because a second setStyleSheet() would replace the first.
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/mainwindow.css")) + getCheckboxQssString());
    createDeviceWindow();
    // Needs m_deviceMenu, so it stays after createMenus(). The menu is rebuilt each time it is
    // about to open.
    connect(m_deviceMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildDeviceMenu);
    resize(1500, 800);
    connectLeftBarButtons();
    createUpdateChecker();

    // With this window as context object, neither timer calls into it after its destruction.
    QTimer::singleShot(kCentreDelayMs, this, &MainWindow::centerWindowOnScreen);
    QTimer::singleShot(kFontDelayMs, this, &MainWindow::applyApplicationFont);
    installLeftBarPressEffects();
    createSettingBadge();
    connectConsoleSignals();
}

// The console and the device window go first, while this is still a whole MainWindow: closing the
// camera releases the sound, whose teardown runs pending events, this window's timers among them.
// A quit while recording asks first, and keeps the recording when it goes on.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_video && !m_video->confirmQuitWhileRecording()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

MainWindow::~MainWindow()
{
    // exchange() clears the member before the delete starts, so events handled during the teardown
    // find null: closeEvent(), moveEvent() and resizeEvent() test m_video and then leave the
    // console alone. The same holds for m_device, whose delete also takes it out of its parent's
    // children, so it isn't deleted twice.
    delete std::exchange(m_video, nullptr);
    delete std::exchange(m_device, nullptr);
    // Frees only the struct of pointers. The form's widgets are children of the window and go with
    // the base class.
    delete ui;
}

// The title bar, then a row of a 40 px bar of the form's buttons on the left and the host area on the right.
void MainWindow::buildRows()
{
    auto *leftButtonBar = new QWidget(this);
    leftButtonBar->setObjectName(QStringLiteral("leftButtonBar"));
    leftButtonBar->setFixedWidth(40);
    auto *barLayout = new QVBoxLayout(leftButtonBar);
    barLayout->setContentsMargins(4, 4, 2, 4);
    barLayout->setSpacing(2);
    barLayout->addWidget(ui->deviceBtn);
    barLayout->addWidget(ui->toolBtn);
    // The stretch takes the spare height, which keeps two buttons at the top and pushes the other
    // six to the bottom.
    barLayout->addStretch();
    for (QToolButton *button : {ui->homeBtn, ui->mailBtn, ui->notifyBtn, ui->groupBtn, ui->helpBtn, ui->settingBtn})
        barLayout->addWidget(button);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(leftButtonBar);
    ui->multiDialogWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The only stretch in the row: with 1500 px to share, the bar keeps its 40 and the host area
    // gets 1460.
    row->addWidget(ui->multiDialogWidget, 1);

    // The form must leave centralwidget without a layout, as Qt refuses a second one on the same
    // widget.
    auto *rows = new QVBoxLayout(ui->centralwidget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_titleBar);
    rows->addLayout(row, 1);
}

void MainWindow::buildStatusBar()
{
    auto *bar = new QStatusBar(this);
    bar->setAttribute(Qt::WA_OpaquePaintEvent);

    m_statusSection1Label->setObjectName(QStringLiteral("statusSection1"));
    m_statusSection2Label->setObjectName(QStringLiteral("statusSection2"));
    m_statusSection5Label->setObjectName(QStringLiteral("statuSection5"));
    // Port and camera names come through these texts: shown as plain text.
    for (QLabel *label : {m_statusSection1Label, m_statusSection2Label, m_statusSection3Label, m_statusSection4Label,
                          m_statusSection5Label})
        label->setTextFormat(Qt::PlainText);
    m_statusTipLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(m_statusSection1Label);
    // The first label went in without a line, so five labels get four separators, none at the
    // outer ends.
    for (QLabel *label : {m_statusSection2Label, m_statusSection3Label, m_statusSection4Label, m_statusSection5Label}) {
        bar->addWidget(createStatusBarSeparator());
        bar->addWidget(label);
    }

    m_statusTipLabel->setObjectName(QStringLiteral("statusTipLabel"));
    m_statusTipLabel->setMinimumWidth(160);
    m_statusTipLabel->setMaximumWidth(520);
    m_statusTipLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusTipLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    // A permanent widget stays at the right end and isn't covered by QStatusBar's own temporary
    // messages.
    bar->addPermanentWidget(m_statusTipLabel, 1);

    m_statusTipTimer->setObjectName(QStringLiteral("statusTipTimer"));
    m_statusTipTimer->setSingleShot(true);
    connect(m_statusTipTimer, &QTimer::timeout, this, [this] {
        // The label is a QPointer, null once the label is deleted, so a late timeout does nothing.
        if (m_statusTipLabel)
            m_statusTipLabel->clear();
    });
    setStatusBar(bar);
}

QFrame *MainWindow::createStatusBarSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(18);
    return line;
}

// The host area's vertical layout, made when missing or of another kind.
QVBoxLayout *MainWindow::hostAreaLayout()
{
    QWidget *host = ui->multiDialogWidget;
    // qobject_cast gives null for a missing layout as well as for one of another kind, so both
    // take the path below.
    if (auto *vertical = qobject_cast<QVBoxLayout *>(host->layout()))
        return vertical;
    // The old layout has to go before a new one can be set. Deleting it leaves its widgets alive,
    // and deleting null does nothing.
    delete host->layout();
    return new QVBoxLayout(host);
}

// The device window fills the host area; it takes the console into its video area when first shown.
void MainWindow::createDeviceWindow()
{
    m_device = new device(ui->multiDialogWidget, m_video);
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 设备窗口已创建");
    QVBoxLayout *layout = hostAreaLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // indexOf() is -1 for a widget that isn't in the layout, so the device window is never added
    // twice.
    if (layout->indexOf(m_device) < 0)
        layout->addWidget(m_device);
    m_device->show();
    // Logs false when called from the constructor: isVisible() needs every ancestor shown, and the
    // main window isn't yet.
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 设备窗口可见:") << m_device->isVisible();
}

void MainWindow::showTransientStatusMessage(const QString &message)
{
    if (!m_statusTipLabel)
        return;
    const QString text = message.trimmed();
    // A blank message leaves the current tip and its running timer untouched.
    if (text.isEmpty())
        return;
    setPlainName(m_statusTipLabel, text, m_statusTipLabel->maximumWidth());
    m_statusTipTimer->stop();
    // Each new tip gets the full kStatusTipMs, as the restart keeps the older tip's timeout from
    // clearing it early.
    m_statusTipTimer->start(kStatusTipMs);
    // repaint() draws at once, where update() would wait for the event loop.
    statusBar()->repaint();
}

void MainWindow::centerWindowOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize windowSize = geometry().size();
    const QSize screenSize = screen->geometry().size();
    const QPoint current = pos();
    // The whole rectangle is passed, not just the size, since a screen's top left corner need not
    // be at (0, 0).
    const QPoint target = centredWindowPosition(windowSize, screen->geometry());
    qCDebug(zvApp).noquote()
        << QStringLiteral("【主窗口】屏幕尺寸: %1x%2, 窗口尺寸: %3x%4, 当前位置: (%5, %6), 目标位置: (%7, %8)")
               .arg(screenSize.width())
               .arg(screenSize.height())
               .arg(windowSize.width())
               .arg(windowSize.height())
               .arg(current.x())
               .arg(current.y())
               .arg(target.x())
               .arg(target.y());
    // A window already close to the target is left where it is, which spares a move event and the
    // closing of the console's popups.
    if (isFarFromPosition(current, target)) {
        move(target);
        qCDebug(zvApp).noquote() << QStringLiteral("【主窗口】窗口已移动到: (%1, %2)").arg(pos().x()).arg(pos().y());
    } else {
        qCDebug(zvApp).noquote() << QStringLiteral("【主窗口】窗口已接近居中，无需移动");
    }
}

void MainWindow::applyApplicationFont()
{
    static const char *const families[] = {"Fira Mono",   "Consolas",    "Menlo",    "Monaco",
                                           "Andale Mono", "Courier New", "monospace"};
    QFont font;
    // The list is in order of preference and the first installed family wins: with Consolas and
    // Menlo present but no Fira Mono, Consolas is taken. If none is found, the font keeps its
    // default family and the hints below guide the match.
    for (const char *family : families) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    QApplication::setFont(font);
    qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 字体加载完成");
}

void MainWindow::connectConsoleSignals()
{
    connect(m_video, &OrbelVideo::calcChanged, this, [this](const QString &calc) {
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 坐标基准尺寸:") << calc;
        m_statusSection3Label->setText(calc);
        statusBar()->repaint();
    });
    connect(m_video, &OrbelVideo::mouseChanged, this, [this](const QString &mouse) {
        m_statusSection4Label->setText(mouse);
        statusBar()->repaint();
    });
    connect(m_video, &OrbelVideo::uartStatusChanged, this, [this](bool connected, const QString &status) {
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 串口状态:")
                                 << (connected ? QStringLiteral("已连接") : QStringLiteral("已断开"))
                                 << logSafe(status);
        // The status can carry a port's name from outside the program, so it goes through
        // setPlainName() here and logSafe() in the log lines.
        setPlainName(m_statusSection5Label, status);
        qCDebug(zvApp).noquote() << QStringLiteral("[MainWindow] 状态栏串口信息已更新:") << logSafe(status);
        statusBar()->repaint();
    });
    connect(m_video, &OrbelVideo::statusBarMessageRequested, this, &MainWindow::showTransientStatusMessage);
}
