#pragma once
// The console's "Mouse Control" tool window: shows and changes the serial port and rate of the
// current device's link and shows whether it is connected. Selections the panel makes itself are
// silent (the change connections are off meanwhile): only the user's choices reach the link.
// Hiding it with a usable port selected emits hidden(), on which the console re-checks its link.
// GUI thread only.

#include <QPoint>
#include <QString>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class OrbelVideo;

class mouse : public QWidget
{
    Q_OBJECT
public:
    // parent: the console whose device the panel configures (kept when it is detached later).
    explicit mouse(QWidget *parent = nullptr);

    // The device key whose port the port list shows: the device current when the panel last
    // selected its settings or an announced port, or the user chose one. Empty before that.
    QString selectionDevice() const { return selectionDid; }

signals:
    void hidden();

public slots:
    void on_uartFreshBtn_clicked();
    void updateUartConnection() { }
    void saveCurrentUartConfigToDb() { }
    void initializeComPorts();
    void onUartConfigChanged();
    void onUartConfigLoaded(const QString &portName, int baudRate);
    void applyDatabaseConfig();
    void updateUartStatusDisplay();
    void optimizeWindowForWindows() { }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildContent();
    QComboBox *portBox() const;
    QComboBox *baudBox() const;
    void connectConfigChanges(QComboBox *box);
    void disconnectConfigChanges(QComboBox *box);
    // Selects the rate item of the link's rate, adding the rate when the list lacks it (silent).
    void selectBaud(QComboBox *baud, int baudRate);
    void applyStoredPort(QComboBox *port, QComboBox *baud, const QString &storedPort, int storedBaud);
    void applyAutomaticZvPort(QComboBox *port, QComboBox *baud, const QString &did);

    QWidget *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    bool dragging = false;
    OrbelVideo *video = nullptr;
    QPoint dragPosition;
    bool refreshing = false;
    QString selectionDid;
};
