/*
 * Builds a frameless keyboard window that reports clicks as text. The constructor makes the title
 * bar, fills the grid from softKeyGrid(softKeyLayout()) and connects the keys to one slot,
 * buttonClicked, which finds the clicked key through sender() and emits keyPressed with the
 * translated text. Showing places the window relative to its parent, and hiding emits hidden().
 * The mouse handlers share dragging and dragPosition with TitleBarDrag, since a frameless window
 * has no system title bar to move it by.
 */
#include "console/newsoftkeyboard.h"
#include "console/console_log.h"
#include "console/popup_titlebar.h"
#include "console/softkeyboard_rules.h"

#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kCloseButtonSheet[] = "QPushButton {    background-color: rgb(200, 50, 50);    color: white;    border: "
                                 "none;    border-radius: 6px;    font-weight: bold;    font-size: 12px;}QPushButton:"
                                 "hover {    background-color: rgb(255, 0, 0);}";

const char kKeyboardSheet[] =
    "QWidget#contentWidget { background-color: rgb(40, 40, 40); border-bottom-left-radius: 10px; "
    "border-bottom-right-radius: 10px; min-height: 300px; }"
    "QPushButton { background-color: rgb(60, 60, 60); color: white; border: 1px solid rgb(100, 100, 100); "
    "border-radius: 6px; font-weight: bold; font-size: 10px; }"
    "QPushButton:hover { background-color: rgb(80, 80, 80); border: 1px solid rgb(120, 120, 120); }"
    "QPushButton:pressed { background-color: rgb(100, 100, 100); border: 1px solid rgb(140, 140, 140); }";

// Pixels added to the parent's vertical centre; a larger value puts the keyboard lower.
constexpr int kBelowParentCentre = 50;

// One emission of hidden() at a time in the whole process: a hide caused by a handler of
// hidden() emits nothing more.
bool hiddenEmissionRunning = false;

// A QFont holds its size in points or in pixels, and the unused one reads -1, so the size in use
// is the one that grows: 10 pt becomes 12 pt, 12 px becomes 14 px. With neither set, the font gets
// 12 pt.
void growFont(QPushButton *button)
{
    QFont font = button->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 2.0);
    else if (font.pixelSize() >= 1)
        font.setPixelSize(font.pixelSize() + 2);
    else
        font.setPointSize(12);
    button->setFont(font);
}

}   // namespace

NewSoftKeyboard::NewSoftKeyboard(QWidget *parent)
    : QWidget(parent)
{
    // The flags and attributes work together: WindowDoesNotAcceptFocus covers clicks,
    // WA_ShowWithoutActivating covers showing, and NoFocus here and on the buttons covers focus
    // inside the window. Dropping one can let the keyboard take the key input away from the
    // console.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    qCDebug(zvConsole) << "[NewSoftKeyboard] 创建软键盘窗口，窗口标志:" << int(windowFlags());

    const PopupTitleBar bar = makePopupTitleBar(this, QStringLiteral("Soft Keyboard"),
                                                QString::fromLatin1(kCloseButtonSheet));
    titleBar = bar.bar;
    titleLabel = bar.label;
    closeButton = bar.closeButton;
    titleLayout = bar.layout;
    closeButton->setFocusPolicy(Qt::NoFocus);
    // Closing only hides the window, so it can be shown again; hideEvent then reports it through
    // hidden().
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);

    auto *content = new QWidget(this);
    // The style sheet selects this widget as QWidget#contentWidget; under another name it would
    // lose its dark background and its 300 px minimum height.
    content->setObjectName(QStringLiteral("contentWidget"));
    gridLayout = new QGridLayout;
    gridLayout->setContentsMargins(5, 5, 5, 5);
    gridLayout->setSpacing(6);
    gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Needs gridLayout to exist. The keys have no parent yet; adding gridLayout to content's
    // layout below makes them children of content, which then deletes them.
    createButtons();
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(5, 5, 5, 5);
    contentLayout->addLayout(gridLayout, 0);
    contentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(titleBar);
    mainLayout->addWidget(content);

    setStyleSheet(QString::fromLatin1(kKeyboardSheet));
}

NewSoftKeyboard::~NewSoftKeyboard()
{
    // Destroyed in the middle of a drag, the window gets no release event any more, so the mouse
    // grab ends here.
    if (dragging) {
        releaseMouse();
        setAttribute(Qt::WA_MouseTracking, false);
    }
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // The keys are cut off first, so that no click reaches buttonClicked during destruction.
        // The close button's connection goes with the objects themselves.
        if (button != closeButton)
            disconnect(button, nullptr, this, nullptr);
    }
    if (graphicsEffect())
        setGraphicsEffect(nullptr);
    qCDebug(zvConsole) << "[NewSoftKeyboard] 析构函数被调用，清理资源";
}

void NewSoftKeyboard::createButtons()
{
    const QList<SoftKeyCell> cells = softKeyGrid(softKeyLayout());
    for (const SoftKeyCell &cell : cells) {
        // An empty text marks a gap: a bare widget of the cell's height keeps the space in the
        // row, one column wide.
        if (cell.text.isEmpty()) {
            auto *spacer = new QWidget;
            spacer->setFixedHeight(cell.size.height());
            gridLayout->addWidget(spacer, cell.row, cell.column, 1, 1);
            continue;
        }
        auto *button = new QPushButton(cell.text);
        button->setFixedSize(cell.size);
        button->setFocusPolicy(Qt::NoFocus);
        QFont font = button->font();
        font.setPointSize(cell.span < 2 ? 10 : 9);
        button->setFont(font);
        if (cell.text == QLatin1String("CTRL+ALT+DEL"))
            growFont(button);
        connect(button, &QPushButton::clicked, this, &NewSoftKeyboard::buttonClicked);
        gridLayout->addWidget(button, cell.row, cell.column, 1, cell.span);
    }
}

void NewSoftKeyboard::buttonClicked()
{
    // sender() is set only while a signal runs the slot; called directly, the slot finds no button
    // and emits nothing.
    const auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    emit keyPressed(softKeyEmittedText(button->text()));
}

// ---- show, hide, activation ----

void NewSoftKeyboard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QWidget *p = parentWidget();
    if (!p) {
        qCDebug(zvConsole) << "[NewSoftKeyboard] 错误：没有父窗口！";
        return;
    }
    qCDebug(zvConsole).noquote() << "\n=== [NewSoftKeyboard] 开始定位窗口 ===";
    qCDebug(zvConsole) << "  父窗口:" << p->metaObject()->className() << p->geometry() << p->mapToGlobal(QPoint(0, 0))
                       << p->size();
    // Example: a parent of 800 x 600 at global (100, 100) has its centre at (499, 399); a keyboard
    // of 600 x 320 then goes to x = 499 - 300 = 199 and y = 399 + 50 - 160 = 289. The position is
    // worked out anew on each show, so an earlier drag is not remembered.
    const QPoint centre = p->mapToGlobal(QPoint((p->width() - 1) / 2, (p->height() - 1) / 2));
    const QPoint target(centre.x() - width() / 2, centre.y() + kBelowParentCentre - height() / 2);
    qCDebug(zvConsole) << "  中心:" << centre << "尺寸:" << size() << "目标:" << target << "当前:" << pos();
    move(target);
    qCDebug(zvConsole) << "  最终:" << pos();
    qCDebug(zvConsole).noquote() << "=== [NewSoftKeyboard] 定位完成 ===\n";
}

void NewSoftKeyboard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only the signal is held back; the base class has handled the hide already.
    if (hiddenEmissionRunning)
        return;
    hiddenEmissionRunning = true;
    emit hidden();
    hiddenEmissionRunning = false;
}

void NewSoftKeyboard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        qCDebug(zvConsole) << "[NewSoftKeyboard] 窗口激活状态变化:" << active;
        const QWidget *p = parentWidget();
        // The keyboard is normally inactive while in use, so its own state is not enough. It hides
        // only when the parent's window is inactive too, which means the user went elsewhere.
        if (!active && p && !p->isActiveWindow()) {
            qCDebug(zvConsole) << "[NewSoftKeyboard] 父窗口非激活，隐藏软键盘";
            hide();
        }
    }
    QWidget::changeEvent(event);
}

// ---- title-bar drag ----

void NewSoftKeyboard::mousePressEvent(QMouseEvent *event)
{
    // titleBar is a direct child, so its geometry and the event position share this window's
    // coordinates. dragging and dragPosition go by reference and carry the drag on to the move and
    // release handlers.
    TitleBarDrag::press(this, titleBar->geometry(), event, dragging, dragPosition);
}

void NewSoftKeyboard::mouseMoveEvent(QMouseEvent *event)
{
    TitleBarDrag::move(this, event, dragging, dragPosition);
}

void NewSoftKeyboard::mouseReleaseEvent(QMouseEvent *event)
{
    TitleBarDrag::release(this, event, dragging);
    QWidget::mouseReleaseEvent(event);
}

void NewSoftKeyboard::mouseDoubleClickEvent(QMouseEvent *event)
{
    // QWidget answers a double click by calling mousePressEvent, which would go through the drag's
    // press code again; on the title bar the event ends here instead.
    if (TitleBarDrag::onTitleBar(titleBar->geometry(), event)) {
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
