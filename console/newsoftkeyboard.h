#pragma once
// The console's on-screen keyboard: a frameless tool window with a title bar of its own and a grid
// of keys; each click emits keyPressed with the key's text or name. It never takes the activation
// or the focus, so the console keeps the input while its keys are clicked. GUI thread only.

#include <QPoint>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class NewSoftKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit NewSoftKeyboard(QWidget *parent = nullptr);
    ~NewSoftKeyboard() override;

    // Places the layout's keys in the grid.
    void createButtons();

signals:
    void keyPressed(const QString &character);
    void hidden();

public slots:
    void buttonClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    bool dragging = false;
    QPoint dragPosition;
};
