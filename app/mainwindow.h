#pragma once
// The program's only top-level window: frameless, with its own title bar, the left button bar and
// the host area that shows one panel at a time (the device window, which shows the console, the
// tools page or the message panel), and the status bar that the console's status signals write
// to. One class, its definitions split by concern:
//   app/mainwindow.cpp          construction, status bar, centring and the application font
//   app/mainwindow_frame.cpp    edge resize, menu-bar drag, painting, minimize and restore, moves, key trace
//   app/mainwindow_menus.cpp    the left button bar, the menus and the device menu
//   app/mainwindow_panels.cpp   switching the host area between its panels
//   app/mainwindow_update.cpp   the update check, the badge on settingBtn and the about box
// GUI thread only.

#include "app/appversionmanifest.h"

#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class AppUpdateChecker;
class CustomTitleBar;
class MessageWidget;
class OrbelVideo;
class QFrame;
class QMenu;
class QMenuBar;
class device;
class tools;
class QTimer;
class QVBoxLayout;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
    // Tests reach the resize state and the panels through this class.
    friend class MainWindowTestAccess;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Adds a message to the message panel (making it when missing). Nothing feeds it yet.
    void appendMessage(const QString &text);
    // Serial handling lives in the console; only logs so, and returns true.
    bool initSerialPort();
    void applyDarkTheme();

signals:
    void mousePositionChanged(int x, int y);

public slots:
    void showTransientStatusMessage(const QString &message);
    void showAboutDialog();
    void onSettingBtnClicked();
    void onUpdateCheckFinished(bool hasDifferentVersion, const AppVersionManifest &manifest);
    void onHomeBtnClicked();
    void onMailBtnClicked();
    void onHelpBtnClicked();
    void onDeviceBtnClicked();
    void onLogToolBtnClicked();
    void rebuildDeviceMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // ---- construction, status bar (mainwindow.cpp) ----
    QFrame *createStatusBarSeparator();
    void centerWindowOnScreen();
    void buildRows();
    void buildStatusBar();
    QVBoxLayout *hostAreaLayout();
    void createDeviceWindow();
    void applyApplicationFont();
    void connectConsoleSignals();

    // ---- frame (mainwindow_frame.cpp) ----
    Qt::Edges getResizeEdges(const QPoint &pos) const;
    void updateCursor(const Qt::Edges &edges);
    void handleResize(const QPoint &globalPos);
    bool filterEdgeEvent(QObject *watched, QEvent *event);
    bool filterMenuBarEvent(QEvent *event);
    void onMinimized();
    void onRestoredFromMinimized();

    // ---- menus (mainwindow_menus.cpp) ----
    void createMenus();
    void connectLeftBarButtons();
    void installLeftBarPressEffects();
    void onToolBtnClicked();
    void openMakerPage(const QString &url, const char *what);

    // ---- panels (mainwindow_panels.cpp) ----
    void ensureToolsCreated();
    void ensureMessageWidgetCreated();
    void hideAllChildWindows();
    void closeConsolePopups();
    void openConsoleDeviceSettings();
    void activateDeviceRow(int row);

    // ---- update check (mainwindow_update.cpp) ----
    void createUpdateChecker();
    void createSettingBadge();
    void updateSettingBadgeGeometry();

    Ui::MainWindow *ui;
    CustomTitleBar *m_titleBar = nullptr;
    OrbelVideo *m_video = nullptr;
    device *m_device = nullptr;                 // hosts the console in its video area
    tools *m_tools = nullptr;                   // made on first request
    MessageWidget *m_messageWidget = nullptr;   // made on first request
    QLabel *m_statusSection1Label = nullptr;
    QLabel *m_statusSection2Label = nullptr;
    QLabel *m_statusSection3Label = nullptr;
    QLabel *m_statusSection4Label = nullptr;
    QLabel *m_statusSection5Label = nullptr;
    QPointer<QLabel> m_statusTipLabel;
    QTimer *m_statusTipTimer = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_deviceMenu = nullptr;

    // Edge resize: the press's global position and the window's geometry() then.
    bool m_resizing = false;
    Qt::Edges m_resizeEdges;
    QPoint m_resizeStartGlobalPos;
    QRect m_resizeStartGeometry;
    bool m_edgeCursorShown = false;         // the band's cursor is the application's override cursor
    bool m_resumeGrabAfterResize = false;   // the console's keyboard grab waits for the window manager's resize
    // Dragging the window by an empty spot of the menu bar.
    bool m_menuDragging = false;
    QPoint m_menuDragOffset;
    // Panels to show again once the window is restored from a minimize.
    bool m_restoreDeviceVisible = false;
    bool m_restoreToolsVisible = false;
    bool m_restoreMessageVisible = false;
    // The update check and its badge.
    AppUpdateChecker *m_updateChecker = nullptr;
    QLabel *m_settingBadge = nullptr;   // on settingBtn, shown while another version is offered
    AppVersionManifest m_latestManifest;
    bool m_hasUpdate = false;
};
