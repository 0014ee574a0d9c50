#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>

class OrbelVideo;
class QFrame;
class device;
class QTimer;
class QVBoxLayout;

namespace Ui {
class MainWindow;
}

// Top-left corner that centres a window of the given size on a screen of the given size:
// each axis (screen - window) / 2, never below 0; the screen's own origin is not added.
QPoint centredWindowPosition(const QSize &window, const QSize &screen);

// Whether a window at pos stands more than 5 px from target on either axis.
bool isFarFromPosition(const QPoint &pos, const QPoint &target);

// The program's only top-level window: frameless, hosting the device window (which shows the
// console), with the status bar that the console's status signals write to.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

signals:
    void mousePositionChanged(int x, int y);

public slots:
    void showTransientStatusMessage(const QString &message);

private:
    QFrame *createStatusBarSeparator();
    void centerWindowOnScreen();
    void buildRows();
    void buildStatusBar();
    QVBoxLayout *hostAreaLayout();
    void createDeviceWindow();
    void applyApplicationFont();
    void connectConsoleSignals();

    Ui::MainWindow *ui;
    OrbelVideo *m_video = nullptr;
    device *m_device = nullptr;   // hosts the console in its video area
    QLabel *m_statusSection1Label = nullptr;
    QLabel *m_statusSection2Label = nullptr;
    QLabel *m_statusSection3Label = nullptr;
    QLabel *m_statusSection4Label = nullptr;
    QLabel *m_statusSection5Label = nullptr;
    QPointer<QLabel> m_statusTipLabel;
    QTimer *m_statusTipTimer = nullptr;
};
