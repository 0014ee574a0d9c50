/*
 * Gives the panel's combo boxes a private style and row delegate, and repaints them when their
 * state changes. Each box builds its proxy style over a fresh base style, keeps it as a child and
 * removes it in its destructor. The event handlers run the base behaviour first and then ask for a
 * repaint, so the new state is what gets drawn.
 */
#include "console/mouse_combobox.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStyleFactory>
#include <QTimer>

namespace {

constexpr int kTextInset = 5;
constexpr int kExtraRowHeight = 5;
constexpr int kSecondRepaintMs = 50;

// The factory returns null for a style name it does not know; Fusion ships with Qt and stands in.
// The proxy built over the result takes ownership of it.
QStyle *freshApplicationStyle()
{
    if (QStyle *style = QStyleFactory::create(QApplication::style()->name()))
        return style;
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

}   // namespace

// ---- ComboBoxStyle ----

void ComboBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    // Without a widget the cast gives null, so such arrows, and those of other widgets, are still
    // drawn.
    if (element == PE_IndicatorArrowDown && qobject_cast<const QComboBox *>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ComboBoxStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == CE_ComboBoxLabel)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

// ---- ComboBoxItemDelegate ----

void ComboBoxItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QStyleOptionViewItem opt(option);
    painter->fillRect(opt.rect, (opt.state & QStyle::State_Selected) ? QColor(60, 60, 60) : QColor(Qt::black));
    painter->setPen(Qt::white);
    const QString text = index.model() ? index.data(Qt::DisplayRole).toString() : QString();
    // The text is inset on both sides: a row 200 wide leaves 190 for it.
    painter->drawText(opt.rect.adjusted(kTextInset, 0, -kTextInset, 0), Qt::AlignVCenter, text);
}

QSize ComboBoxItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(size.height() + kExtraRowHeight);
    return size;
}

// ---- MacOSComboBox ----

MacOSComboBox::MacOSComboBox(QWidget *parent)
    : QComboBox(parent)
{
    auto *ownStyle = new ComboBoxStyle(freshApplicationStyle());
    // setStyle does not take ownership. The parent keeps the style with the box and lets the
    // destructor find it.
    ownStyle->setParent(this);
    setStyle(ownStyle);
    setItemDelegate(new ComboBoxItemDelegate(this));
    auto *view = new QListView(this);
    setView(view);
    view->installEventFilter(this);
}

// The style goes only once no widget of this box uses it any more.
MacOSComboBox::~MacOSComboBox()
{
    // ComboBoxStyle declares no Q_OBJECT, so this search matches a direct child of type
    // QProxyStyle; do not give the box a second one.
    ComboBoxStyle *ownStyle = findChild<ComboBoxStyle *>(QString(), Qt::FindDirectChildrenOnly);
    setStyle(nullptr);
    delete ownStyle;
}

bool MacOSComboBox::eventFilter(QObject *watched, QEvent *event)
{
    return QComboBox::eventFilter(watched, event);
}

void MacOSComboBox::mousePressEvent(QMouseEvent *event)
{
    QComboBox::mousePressEvent(event);
    update();
}

void MacOSComboBox::mouseReleaseEvent(QMouseEvent *event)
{
    QComboBox::mouseReleaseEvent(event);
    update();
}

void MacOSComboBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    update();
}

void MacOSComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    update();
}

void MacOSComboBox::showPopup()
{
    QComboBox::showPopup();
    update();
    window()->update();
}

void MacOSComboBox::hidePopup()
{
    QComboBox::hidePopup();
    update();
    window()->update();
    // Repaints the window once more after the popup has closed. With this as context, the timer is
    // dropped if the box is destroyed first.
    QTimer::singleShot(kSecondRepaintMs, this, [this] { window()->update(); });
}
