#pragma once
// The Mouse Control panel's combo box: its look comes from the style sheet of its window; its own
// style keeps the underlying style from drawing the arrow and the label on top, and its delegate
// paints the popup's rows white on dark. Private to the panel (and its tests). GUI thread only.

#include <QComboBox>
#include <QProxyStyle>
#include <QStyledItemDelegate>

class ComboBoxStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

class ComboBoxItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Owns its ComboBoxStyle, built over a style of its own of the application's kind: a proxy over
// the shared style would take that style over from every other widget of the window.
class MacOSComboBox : public QComboBox
{
public:
    explicit MacOSComboBox(QWidget *parent = nullptr);
    ~MacOSComboBox() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

public:
    void showPopup() override;
    void hidePopup() override;
};
