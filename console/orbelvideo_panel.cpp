// Building the console's chrome once, at construction: the floating tool panel with its grip and
// icon buttons, the tool switch, the console's layout with the overlay line, and the connections
// of the panel's buttons. Also the icons the panel uses.
#include "console/orbelvideo.h"
#include "console/console_log.h"

#include "console/flowpaneldraghandle.h"
#include "link/zvprotocol.h"
#include "platform/gui/modalbox.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// File names are appended directly, so the trailing slash is needed.
const QString kIconRoot = QStringLiteral(":/images/device/");
// One size for loading the pixmaps, for the icons and for the row's buttons; changing it here
// changes them together.
const QSize kIconSize(24, 24);
// The selectors match the object name that setupUI() gives the switch. Renaming the button there
// without changing this text would lose the transparent background and the hover effect.
constexpr char kToolSwitchStyle[] =
    "QPushButton#btnToolSwitch { background: transparent; border: none; padding: 0; margin: 0; }"
    "QPushButton#btnToolSwitch:hover { background: rgba(255, 255, 255, 0.12); border-radius: 4px; }"
    "QPushButton#btnToolSwitch:pressed { background: rgba(255, 255, 255, 0.18); border-radius: 4px; }";
constexpr char kElapsedStyle[] = "color: #f44336; font-weight: bold; font-family: monospace; font-size: 12px;";

// Buttons that no panel makes; each would announce a later version.
struct PlaceholderButton
{
    // The object name by which connectPlaceholderButtons() looks the button up.
    const char *name;
    const char *title;
    const char *text;
};
constexpr PlaceholderButton kPlaceholderButtons[] = {
    {"btnEthernet", "以太网", "以太网相关功能将在后续版本中提供。"},
    {"btnWifi", "Wi\u2011Fi", "无线网络相关功能将在后续版本中提供。"},
    {"btnDisk", "磁盘", "磁盘扩展相关功能将在后续版本中提供。"},
    {"btnMouseClick", "鼠标宏", "鼠标点击宏功能将在后续版本中提供。"},
};

// The icon of a resource file as one 24 x 24 pixmap, or the style's standard icon with a log line.
// An icon of a missing file is not null on Qt 6.4; only its pixmap is.
QIcon panelIcon(const QString &path, QStyle::StandardPixmap fallback, const char *missingLog)
{
    const QPixmap pixmap = QIcon(path).pixmap(kIconSize, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull()) {
        qCDebug(zvConsole).noquote() << missingLog << path << "，使用系统标准图标";
        return QApplication::style()->standardIcon(fallback);
    }
    // Only the normal, off pixmap is supplied; Qt derives the look of a disabled button from it.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

void shapeRowButton(QPushButton *button, const QString &name)
{
    // The buttons show an icon alone; their meaning is left to the tooltip.
    button->setText(QString());
    button->setObjectName(name);
    // The fixed size sets minimum and maximum alike, so the button stays 24 x 24 whatever the size
    // policy below would allow.
    button->setFixedSize(kIconSize);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // A click on the panel must not take the keyboard focus away from the console.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(kIconSize);
}

}   // namespace

// ---- the panel ----

void OrbelVideo::initFlowPanel()
{
    flowPanel = new QWidget(this);
    flowPanel->setObjectName(QStringLiteral("flowPanel"));
    flowPanel->setAutoFillBackground(false);
    // An explicit hide is needed: a child created before its parent is first shown would otherwise
    // appear together with the parent.
    flowPanel->hide();
    flowPanel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Its gaps, its strips and its labels are the panel's: no press inside it reaches the target.
    flowPanel->setAttribute(Qt::WA_NoMousePropagation);
    // Kept in step with the widget by hand. Code that hides the panel for the user changes both,
    // as hideFlowPanelFromCancel() does.
    flowPanelVisible = false;
    auto *panelLayout = new QVBoxLayout(flowPanel);
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto *row = new QWidget(flowPanel);
    row->setObjectName(QStringLiteral("buttonsRow"));
    row->setAutoFillBackground(false);
    // A strip two pixels high below the buttons. It is part of the panel's height, so a row of 24
    // pixels makes a panel of 26, and popups placed at the panel's bottom edge start below the
    // strip.
    keyboardAnchor = new QWidget(flowPanel);
    keyboardAnchor->setObjectName(QStringLiteral("keyboardAnchor"));
    keyboardAnchor->setFixedHeight(2);
    keyboardAnchor->setAutoFillBackground(false);
    panelLayout->addWidget(row);
    panelLayout->addWidget(keyboardAnchor);
    // Installed on the row before any button is added, because addRecordButtonColumn() reaches
    // this layout through row->layout().
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(2);
    rowLayout->setContentsMargins(2, 0, 0, 0);

    flowDragHandle = new FlowPanelDragHandle(this, row);
    flowDragHandle->setObjectName(QStringLiteral("flowDragHandle"));
    flowDragHandle->setFixedWidth(18);
    flowDragHandle->setMinimumHeight(24);
    // The grip keeps its width of 18 and stretches with the height of the row.
    flowDragHandle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    flowDragHandle->setCursor(Qt::SizeAllCursor);
    flowDragHandle->setToolTip(tr("拖动工具栏"));
    // Lets a style sheet paint a background on a plain QWidget subclass.
    flowDragHandle->setAttribute(Qt::WA_StyledBackground);
    flowDragHandle->setAutoFillBackground(false);
    rowLayout->addWidget(flowDragHandle);

    struct RowButton
    {
        const char *name;
        const char *icon;
        QString toolTip;
        QPushButton *button;
    };
    // These two members are set before the table is built, because the table copies the pointers.
    // btnKeyboard and btnFullscreen are copied as well, so they must already exist when this
    // method is called.
    btnUdiskSwitch = new QPushButton;
    btnMultiWindow = new QPushButton;
    // The order of the entries is the order on the panel from left to right. The names are also
    // the keys that setupConnections() searches for, so a new name here needs the same change
    // there. The buttons have no parent yet; adding them to a layout gives them one.
    const RowButton buttons[] = {
        {"btnAtx", "cable.png", tr("设备设置：视频设备、串口、波特率等"), new QPushButton},
        {"btnKeyboard", "keyboard.png", tr("软键盘"), btnKeyboard},
        {"btnMouse", "mouse.png", tr("鼠标控制"), new QPushButton},
        {"btnUdiskSwitch", "usb-t.png", QString(), btnUdiskSwitch},
        {"btnRecord", "videocam.png", tr("录屏"), new QPushButton},
        {"btnSnap", "photo_camera.png", tr("截图"), new QPushButton},
        {"btnSettings", "settings.png", tr("参数及控制"), new QPushButton},
        {"btnInfo", "info.png", tr("信息"), new QPushButton},
        {"btnMultiWindow", "multi-window.png", tr("多窗口"), btnMultiWindow},
        {"btnFullscreen", "fullscreen.png", tr("全屏"), btnFullscreen},
    };
    for (const RowButton &b : buttons) {
        QPushButton *button = makeFlowPanelButton(QLatin1String(b.name), QLatin1String(b.icon), b.toolTip, b.button);
        // makeFlowPanelButton() has just set this name. The record button goes into a small column
        // of its own, so that its elapsed label can sit next to it.
        if (button->objectName() == QLatin1String("btnRecord"))
            addRecordButtonColumn(row, button);
        else
            rowLayout->addWidget(button);
    }

    // Made outside the table because it has a different fallback icon, and connected here instead
    // of in setupConnections().
    auto *cancel = new QPushButton;
    shapeRowButton(cancel, QStringLiteral("btnCancel"));
    cancel->setIcon(panelIcon(kIconRoot + QStringLiteral("cancel.png"), QStyle::SP_DialogCloseButton,
                              "[OrbelVideo] 无法加载cancel图标:"));
    cancel->setToolTip(tr("隐藏工具栏"));
    polishToolbarIconButton(cancel);
    connect(cancel, &QPushButton::clicked, this, &OrbelVideo::hideFlowPanelFromCancel);
    rowLayout->addWidget(cancel);

    // Replaces the icon the table gave btnUdiskSwitch and sets its tooltip, left empty in the
    // table because both depend on the current direction.
    updateUdiskSwitchButtonIcon();
    // The search is recursive, so the record button inside its column and the cancel button are
    // counted too.
    qCDebug(zvConsole) << "[OrbelVideo::initFlowPanel] 所有按钮已合并到flowPanel中，按钮数量:"
                       << flowPanel->findChildren<QPushButton *>().size();
}

QPushButton *OrbelVideo::makeFlowPanelButton(const QString &name, const QString &iconFile, const QString &toolTip,
                                             QPushButton *button)
{
    // Sets the object name first; initFlowPanel() reads it back from the returned button to
    // recognise the record button.
    shapeRowButton(button, name);
    button->setIcon(panelIcon(kIconRoot + iconFile, QStyle::SP_FileIcon, "[OrbelVideo] 无法加载图标:"));
    polishToolbarIconButton(button);
    // An empty tooltip is skipped, for a button whose text is set elsewhere.
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

void OrbelVideo::addRecordButtonColumn(QWidget *row, QPushButton *button)
{
    btnRecord = button;
    // Taken back from the button's icon, not loaded again: if the resource was missing, the green
    // variant is made from the same standard icon that the button shows.
    const QPixmap base = button->icon().pixmap(kIconSize, QIcon::Normal, QIcon::Off);
    recordIconNormal = button->icon();
    // Reset first, so that a repeated call would not add a second pixmap to the old icon.
    recordIconGreen = QIcon();
    recordIconGreen.addPixmap(createGreenPixmap(base), QIcon::Normal, QIcon::Off);

    auto *column = new QWidget(row);
    column->setObjectName(QStringLiteral("recordButtonColumn"));
    column->setAttribute(Qt::WA_StyledBackground);
    column->setAutoFillBackground(false);
    auto *columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->setSpacing(2);
    columnLayout->addWidget(button, 0, Qt::AlignVCenter);
    // Beside the button, so that it never covers it.
    recordElapsedLabel = new QLabel(QStringLiteral("0"), column);
    recordElapsedLabel->setObjectName(QStringLiteral("recordElapsedLabel"));
    recordElapsedLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Hidden explicitly, or it would appear with the panel. A hidden widget takes no room in a
    // layout, so until it is shown the column is just as wide as the button.
    recordElapsedLabel->hide();
    recordElapsedLabel->setStyleSheet(QLatin1String(kElapsedStyle));
    columnLayout->addWidget(recordElapsedLabel, 0, Qt::AlignVCenter);
    // Goes through the generic layout interface, which appends at the end; the column therefore
    // takes the record button's place in the table's order.
    row->layout()->addWidget(column);
}

void OrbelVideo::initFlowStyle()
{ }

// ---- the switch and the console's layout ----

void OrbelVideo::setupUI()
{
    // Created without a parent and handed over by setLayout() at the end, which also makes the
    // label a child of the console.
    auto *mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    // A direct child of the console that is not put into any layout: a layout would move it back
    // after every drag.
    btnToolSwitch = new QPushButton(this);
    btnToolSwitch->setObjectName(QStringLiteral("btnToolSwitch"));
    btnToolSwitch->setFixedSize(32, 32);
    btnToolSwitch->setContentsMargins(0, 0, 0, 0);
    setupToolSwitchButtonIcon();
    btnToolSwitch->setToolTip(tr("拖动可移动；点击显示或隐藏工具栏"));
    btnToolSwitch->setStyleSheet(QLatin1String(kToolSwitchStyle));
    btnToolSwitch->setCursor(Qt::SizeAllCursor);
    btnToolSwitch->setFocusPolicy(Qt::NoFocus);
    // The console's eventFilter() sees the switch's events before the button does.
    btnToolSwitch->installEventFilter(this);
    // The stored position has to be loaded before it can be applied.
    loadToolSwitchRelativePosition();
    applyToolSwitchPosition();
    btnToolSwitch->raise();
    btnToolSwitch->show();

    watermarkLabel->setAlignment(Qt::AlignCenter | Qt::AlignTop);
    watermarkLabel->setWordWrap(true);
    // Presses and moves over the overlay text fall through to the console, so its mouse handlers
    // still get them.
    watermarkLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    qCDebug(zvConsole) << "[OrbelVideo] 水印标签已设置为鼠标事件透明，确保坐标获取正常";

    inner->addWidget(watermarkLabel);
    mainLayout->addLayout(inner);
    // Takes up the free height below the label and so keeps the text at the top edge.
    mainLayout->addStretch(1);
    setLayout(mainLayout);

    // Raised a second time: a widget that setLayout() reparents is placed on top of its new
    // siblings and could cover the switch.
    btnToolSwitch->raise();
    btnToolSwitch->show();
    qCDebug(zvConsole) << "[OrbelVideo] 工具栏切换按钮位置:" << btnToolSwitch->pos() << "尺寸:" << btnToolSwitch->size()
                       << "可见:" << btnToolSwitch->isVisible();
}

void OrbelVideo::setupToolSwitchButtonIcon()
{
    if (!btnToolSwitch)
        return;
    QIcon icon(QStringLiteral(":/images/keyboard_double_arrow_down_96dp_75FB4C_FILL0_wght400_GRAD0_opsz48.png"));
    // The pixmap is tested and not the icon, for the reason given at panelIcon().
    if (icon.pixmap(kIconSize).isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    btnToolSwitch->setIcon(icon);
    btnToolSwitch->setIconSize(kIconSize);
}

// ---- connections ----

void OrbelVideo::setupConnections()
{
    // Run this once, after the panel and the switch exist: the buttons are found by object name, a
    // button that does not exist yet is skipped without a connection, and a second run would make
    // each click call its slot twice.
    connect(this, &OrbelVideo::cameraPermissionGranted, this, &OrbelVideo::openPendingCameraAfterPermission);
    connect(btnFullscreen, &QPushButton::clicked, this, &OrbelVideo::onFullscreenButtonClicked);
    if (btnMultiWindow)
        connect(btnMultiWindow, &QPushButton::clicked, this, &OrbelVideo::onBtnMultiWindowClicked);
    connect(btnKeyboard, &QPushButton::clicked, this, &OrbelVideo::toggleKeyboard);
    // The one lookup that logs a failure; the other named buttons are simply left unconnected when
    // they are not found.
    if (auto *mouseButton = findChild<QPushButton *>(QStringLiteral("btnMouse"))) {
        qCDebug(zvConsole) << "[setupConnections] 连接鼠标按钮点击信号";
        connect(mouseButton, &QPushButton::clicked, this, &OrbelVideo::onBtnMouseClicked);
    } else {
        qCDebug(zvConsole) << "[setupConnections] 错误：未找到鼠标按钮";
    }
    if (auto *info = findChild<QPushButton *>(QStringLiteral("btnInfo")))
        connect(info, &QPushButton::clicked, this, &OrbelVideo::onBtnInfoClicked);
    if (auto *settings = findChild<QPushButton *>(QStringLiteral("btnSettings")))
        connect(settings, &QPushButton::clicked, this, &OrbelVideo::onBtnSettingsClicked);
    if (auto *atx = findChild<QPushButton *>(QStringLiteral("btnAtx")))
        connect(atx, &QPushButton::clicked, this, &OrbelVideo::showDeviceSettingsDialog);
    if (btnUdiskSwitch)
        connect(btnUdiskSwitch, &QPushButton::clicked, this, &OrbelVideo::onBtnUdiskSwitchClicked);
    connect(this, &OrbelVideo::uartConfigLoaded, this, &OrbelVideo::handleUartConfigLoaded);
    if (auto *snap = findChild<QPushButton *>(QStringLiteral("btnSnap")))
        connect(snap, &QPushButton::clicked, this, &OrbelVideo::onBtnCaptureClicked);
    if (auto *record = findChild<QPushButton *>(QStringLiteral("btnRecord")))
        connect(record, &QPushButton::clicked, this, &OrbelVideo::onBtnRecordClicked);
    if (auto *chooser = findChild<QPushButton *>(QStringLiteral("btnDevice")))
        connect(chooser, &QPushButton::clicked, this, &OrbelVideo::onBtnDeviceClicked);
    connectPlaceholderButtons();
    // handleUartConfigLoaded() calls this again after each loaded configuration, so it must
    // tolerate repeated calls.
    ensureUartInfoSignalConnected();
}

void OrbelVideo::connectPlaceholderButtons()
{
    for (const PlaceholderButton &b : kPlaceholderButtons) {
        auto *button = findChild<QPushButton *>(QLatin1String(b.name));
        if (!button)
            continue;
        // b is a reference, but capturing it by value copies the structure, and its pointers refer
        // to string literals that live as long as the program. Passing this as context ends the
        // connection with the console.
        connect(button, &QPushButton::clicked, this, [this, b] {
            QMessageBox box(QMessageBox::Information, tr(b.title), tr(b.text), QMessageBox::Ok, this);
            runModalBox(box);
        });
    }
}

void OrbelVideo::handleUartConfigLoaded()
{
    ensureUartInfoSignalConnected();
    updateUdiskSwitchButtonIcon();
}

void OrbelVideo::hideFlowPanelFromCancel()
{
    qCDebug(zvConsole) << "[OrbelVideo] cancel按钮被点击，关闭flowPanel";
    // The flag and the widget change together, so that neither says visible while the other says
    // hidden.
    flowPanelVisible = false;
    if (flowPanel)
        flowPanel->setVisible(false);
    // With the panel gone the switch is the way to bring it back, so it is shown, put in its place
    // and raised above its siblings.
    if (btnToolSwitch) {
        btnToolSwitch->show();
        applyToolSwitchPosition();
        btnToolSwitch->raise();
    }
}

// ---- icons ----

void OrbelVideo::updateUdiskSwitchButtonIcon()
{
    if (!btnUdiskSwitch)
        return;
    // Only the value 1 counts as the target side; any other cached value shows the host icon and
    // tooltip.
    const bool target = ZvProtocol::globalCachedUdiskDir() == 1;
    const QString path =
        QStringLiteral(":/images/device/%1").arg(target ? QStringLiteral("usb-b.png") : QStringLiteral("usb-t.png"));
    const QPixmap pixmap = QIcon(path).pixmap(kIconSize);
    // When the resource is missing, the previous icon and tooltip both stay, so the two still
    // agree with each other.
    if (pixmap.isNull()) {
        qCDebug(zvConsole) << "[OrbelVideo] 无法加载 U盘图标:" << path;
        return;
    }
    btnUdiskSwitch->setIcon(QIcon(pixmap));
    btnUdiskSwitch->setIconSize(kIconSize);
    btnUdiskSwitch->setToolTip(target ? tr("U盘方向: Target/目标机 (点击切换为 Host)")
                                      : tr("U盘方向: Host/非目标 (点击切换为 Target)"));
}

QPixmap OrbelVideo::createGreenPixmap(const QPixmap &source)
{
    // The tinting works on a QImage, hence the conversion there and back.
    return QPixmap::fromImage(greenTinted(source.toImage()));
}

QPixmap OrbelVideo::createWhitePixmap(const QPixmap &source)
{
    return source.copy();
}

QPixmap OrbelVideo::createGoldenPixmap(const QPixmap &source)
{
    return source.copy();
}

QPixmap OrbelVideo::createRedPixmap(const QPixmap &source)
{
    return source.copy();
}

void OrbelVideo::polishToolbarIconButton(QPushButton *button)
{
    if (!button)
        return;
    button->setAttribute(Qt::WA_StyledBackground);
    button->setFlat(true);
    // Keeps Enter from triggering a tool button if the panel ever sits inside a dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
}
