/*
 * Builds the window's framed sections and passes user actions on to the console object, which is
 * not owned here and may be null. The check boxes are filled before their handlers are connected,
 * so opening the window switches nothing on the device. A test run takes a frame writer from the
 * console and hands it to a pacer, while a GUI timer only watches the link. The ways of ending a
 * run all meet in stopMprTest, which ends pacer and writer before it sends a last release through
 * the console.
 */
#include "console/paramcontroldialog.h"
#include "console/console_log.h"
#include "console/device_command_rules.h"
#include "console/getqssstring.h"
#include "console/mpr_pacer.h"
#include "console/orbelvideo.h"

#include "platform/gui/modalbox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The names after # must match the object names set in the constructor and in addSection; a name
// changed on one side only loses its styling.
const char kDialogSheet[] = "QDialog#paramControlDialog { background-color: #232323; color: #e0e0e0; }"
                            "QFrame#paramSection { border: 1px solid #5a5a5a; border-radius: 8px; "
                            "background-color: #252525; }"
                            "QLabel#sectionTitle { color: #ffffff; font-size: 14px; font-weight: bold; }"
                            "QCheckBox { color: #f0f0f0; spacing: 8px; }"
                            "QPushButton { min-height: 32px; background-color: #2d2d2d; color: #ffffff; border: 1px "
                            "solid #555555; border-radius: 4px; padding: 6px 12px; }"
                            "QPushButton:hover { background-color: #3d3d3d; border-color: #666666; }"
                            "QPushButton:pressed { background-color: #1a1a1a; }";

// Only shown in the description text. The division is whole-number: an interval of 2 ms gives 500,
// one of 3 ms would show 333.
constexpr int kMprRateHz = 1000 / MprFrames::kIntervalMs;
// Period of the link check, not of the frames: a lost link ends the test about 50 ms later.
constexpr int kMprLinkCheckMs = 50;

// A section frame with its title; bottom is the layout's bottom margin.
QVBoxLayout *addSection(QVBoxLayout *main, QWidget *parent, const QString &title, int bottom)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("paramSection"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, bottom);
    layout->setSpacing(8);
    auto *label = new QLabel(title, frame);
    label->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(label);
    main->addWidget(frame);
    return layout;
}

void warn(QWidget *parent, const QString &title, const QString &text)
{
    runOkBox(QMessageBox::Warning, title, text, parent);
}

}   // namespace

ParamControlDialog::ParamControlDialog(QWidget *parent, OrbelVideo *video)
    : QDialog(parent),
      video(video)
{
    setObjectName(QStringLiteral("paramControlDialog"));
    setWindowTitle(tr("参数及控制"));
    setModal(true);
    resize(520, 420);
    setStyleSheet(QString::fromLatin1(kDialogSheet) + getCheckboxQssString());
    buildSections();

    mprTimer = new QTimer(this);
    mprTimer->setInterval(kMprLinkCheckMs);
    connect(mprTimer, &QTimer::timeout, this, &ParamControlDialog::onMprTestTimerTick);

    // Must stay ahead of connectHandlers: setChecked emits toggled on a change, and a connected
    // handler would send the state just read back as a command.
    if (video) {
        video->refreshDeviceInfoOnce();
        setBoxesFromConsole();
    }
    connectHandlers();
}

ParamControlDialog::~ParamControlDialog()
{
    // Catches a test that no earlier way out has stopped. The timer and the button used there
    // still exist, because Qt deletes child objects only later, in the base destructor.
    stopMprTest();
}

void ParamControlDialog::buildSections()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);
    auto *title = new QLabel(tr("参数及控制"), this);
    title->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;"));
    main->addWidget(title);

    QVBoxLayout *device = addSection(main, this, tr("设备参数"), 10);
    mouseJiggleCheck = new QCheckBox(tr("鼠标微动"));
    device->addWidget(mouseJiggleCheck);
    auto *correctionRow = new QHBoxLayout;
    correctionRow->setContentsMargins(0, 0, 0, 0);
    correctionRow->setSpacing(8);
    cursorCorrectionCheck = new QCheckBox(tr("光标矫正"));
    testButton = new QPushButton(tr("测试"));
    correctionRow->addWidget(cursorCorrectionCheck);
    correctionRow->addStretch();
    correctionRow->addWidget(testButton, 0, Qt::AlignRight);
    // The row's widgets were made without a parent; adding the row to the section's layout makes
    // them children of its frame, which then owns them.
    device->addLayout(correctionRow);

    QVBoxLayout *control = addSection(main, this, tr("设备控制"), 10);
    restartButton = new QPushButton(tr("设备重启"));
    control->addWidget(restartButton, 0, Qt::AlignLeft);

    QVBoxLayout *performance = addSection(main, this, tr("性能测试"), 16);
    auto *description = new QLabel(
        tr("MPR 测试将循环发送 CH9329 鼠标包：press → release → press2 → release2（%1 Hz）。").arg(kMprRateHz));
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: #a8a8a8; font-size: 12px;"));
    performance->addWidget(description);
    mprButton = new QPushButton(QStringLiteral("MPR test start"));
    performance->addWidget(mprButton, 0, Qt::AlignLeft);
    performance->addSpacing(4);

    auto *close = new QPushButton(tr("关闭"), this);
    main->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void ParamControlDialog::setBoxesFromConsole()
{
    // Only a cached state of 1 ticks the box; any other value shows as off. The callers have
    // checked that video is not null.
    mouseJiggleCheck->setChecked(video->cachedMouseAutoMoveState() == 1);
    cursorCorrectionCheck->setChecked(video->isCursorCorrectionEnabled());
}

void ParamControlDialog::initStateFromDevice()
{
    if (!video)
        return;
    video->refreshDeviceInfoOnce();
    // The handlers are connected by now, so both boxes are muted until the end of the function;
    // otherwise a changed state would go back out as a user's choice.
    const QSignalBlocker jiggle(mouseJiggleCheck);
    const QSignalBlocker correction(cursorCorrectionCheck);
    setBoxesFromConsole();
}

void ParamControlDialog::connectHandlers()
{
    connect(mouseJiggleCheck, &QCheckBox::toggled, this, &ParamControlDialog::onMouseJiggleToggled);
    connect(cursorCorrectionCheck, &QCheckBox::toggled, this, [this](bool checked) {
        if (video)
            video->setCursorCorrectionEnabled(checked);
    });
    connect(testButton, &QPushButton::clicked, this, [this] {
        if (video)
            video->saveBlackBorderCheckImage();
    });
    connect(restartButton, &QPushButton::clicked, this, [this] {
        if (video)
            video->sendDeviceRestartCommand();
    });
    connect(mprButton, &QPushButton::clicked, this, [this] {
        if (mprRunning)
            stopMprTest();
        else
            startMprTest();
    });
}

// A command that could not be sent (the console has said why) puts the box back without a second one.
void ParamControlDialog::onMouseJiggleToggled(bool checked)
{
    if (!video || video->sendMouseAutoMoveCommand(checked))
        return;
    // Unmuted, undoing a failed tick would emit toggled(false) and send the command for switching
    // off.
    const QSignalBlocker blocker(mouseJiggleCheck);
    mouseJiggleCheck->setChecked(!checked);
}

// ---- MPR test ----

void ParamControlDialog::startMprTest()
{
    if (!video) {
        warn(this, tr("MPR 测试"), tr("视频未就绪。"));
        return;
    }
    if (!video->isDeviceUartConnected()) {
        warn(this, tr("MPR 测试"), tr("请先连接串口。"));
        return;
    }
    // From here on the console has a writer open for the test, which stopMprTest has to end with
    // stopSerialFrameWriter. Call this function only while no test runs, as the button's handler
    // does.
    std::shared_ptr<SerialFrameWriter> writer = video->startSerialFrameWriter();
    if (!writer) {
        warn(this, tr("MPR 测试"), tr("发送失败，测试已停止。"));
        return;
    }
    mprPacer = std::make_unique<MprPacer>(std::move(writer));
    // Connected before start() so that a failure of the very first frame is reported too. With
    // this as context the lambda runs on the dialog's thread, so a queued report can arrive after
    // a stop; the mprRunning check drops it.
    connect(mprPacer.get(), &MprPacer::writeFailed, this, [this](const QString &error) {
        qCWarning(zvConsole) << "[ParamControlDialog] MPR 帧发送失败:" << error;
        if (mprRunning)
            stopMprTestWithWarning(tr("发送失败，测试已停止。"));
    });
    mprRunning = true;
    updateMprTestButtonText();
    mprPacer->start();
    mprTimer->start();
    qCDebug(zvConsole) << "[ParamControlDialog] MPR 测试开始";
}

void ParamControlDialog::stopMprTest()
{
    // Makes repeated calls harmless: closing the window can come through here several times, and
    // also when no test was ever started.
    if (!mprRunning && !mprTimer->isActive())
        return;
    mprTimer->stop();
    // The step that was due next tells releaseAfterStop whether the last frame sent was a press.
    // It has to be fetched before reset() destroys the pacer.
    const int nextStep = mprPacer ? mprPacer->stop() : 0;
    mprPacer.reset();
    // After the writer: its end lets the link know the test's buttons may be down.
    if (video)
        video->stopSerialFrameWriter();
    const QByteArray release = MprFrames::releaseAfterStop(nextStep);
    // Goes out by the console's ordinary path, as the test's writer has ended. Nothing is sent
    // when no release is due or the link is already gone.
    if (!release.isEmpty() && video && video->isDeviceUartConnected())
        video->sendRawUartData(release);
    mprRunning = false;
    updateMprTestButtonText();
    qCDebug(zvConsole) << "[ParamControlDialog] MPR 测试停止";
}

void ParamControlDialog::stopMprTestWithWarning(const QString &text)
{
    // Stopping first leaves the timer off and mprRunning false, so neither a tick nor a late
    // failure report raises a second box while this one is open.
    stopMprTest();
    warn(this, tr("MPR 测试"), text);
}

void ParamControlDialog::onMprTestTimerTick()
{
    if (!video || !mprRunning)
        return;
    if (!video->isDeviceUartConnected())
        stopMprTestWithWarning(tr("串口已断开，测试已停止。"));
}

void ParamControlDialog::updateMprTestButtonText()
{
    mprButton->setText(mprRunning ? QStringLiteral("MPR test stop") : QStringLiteral("MPR test start"));
}

void ParamControlDialog::closeEvent(QCloseEvent *event)
{
    // For a visible dialog the base handler calls reject(), which stops again; that second call
    // returns early.
    stopMprTest();
    QDialog::closeEvent(event);
}

void ParamControlDialog::reject()
{
    // The Esc key comes here directly, without a close event.
    stopMprTest();
    QDialog::reject();
}
