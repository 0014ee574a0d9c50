#pragma once
// The frameless main window's own title bar: a 35 px strip with close, minimize and
// maximize/restore dots at its left end. It drags its top-level window and toggles maximize on a
// double click; everything acts on window(). GUI thread only.

#include <QPoint>
#include <QRect>
#include <QWidget>

class QPushButton;

class CustomTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit CustomTitleBar(QWidget *parent = nullptr);

    // The bar's own record of whether it maximized the window; maximizing by other means is not seen.
    bool isMaximizedByBar() const { return m_isMaximized; }
    void toggleMaximizeRestore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private slots:
    void onMinimizeButtonClicked();
    void onCloseButtonClicked();
    void onMaximizeRestoreButtonClicked();

private:
    void setupUi();
    void updateMaximizeButtonIcon();
    void dropStaleHover(const QPoint &global);
    void maximizeWindow(QWidget *window);
    void restoreWindow(QWidget *window);

    QPushButton *m_minimizeButton = nullptr;
    QPushButton *m_maximizeButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPoint m_dragOffset;   // cursor relative to the window's frame corner while dragging
    bool m_dragging = false;
    bool m_isMaximized = false;
    QRect m_normalGeometry;   // taken just before the bar maximized the window
};
