#pragma once
// Serial links of the capture devices: UartManager is the process-wide registry (one
// DeviceUartManager per device key, port listing, port-name texts); DeviceUartManager owns the
// serial port of one device, greets it, sends frames and commands and dispatches its replies.
// GUI thread only.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "link/link_rules.h"

class QSerialPortInfo;
class QSocketNotifier;
class SerialFrameWriter;
class SerialPortWatcher;
struct SerialPortEntry;
struct ZvPacket;

// The link's initial rate and the rate used for any rate of 0 or less.
constexpr int DEFAULT_BAUD_RATE = 2000000;

class DeviceUartManager : public QObject
{
    Q_OBJECT
public:
    DeviceUartManager(const QString &did, QObject *parent = nullptr);
    ~DeviceUartManager() override;

    // True when the asked port is open afterwards; an open port with the same name and rate is
    // left alone. Called while another open runs: whether a port is open now.
    bool openSerialPort(const QString &portName, int baudRate);
    // Closes the port (the object stays for the next open); status "串口已断开". When frames the
    // device had not read are dropped, its next open of the port first finishes the frame the
    // device began and then lets go of every key and button.
    void closeSerialPort();
    // Closes and destroys the port object; status "串口已断开".
    void forceCloseSerialPort();
    // Writes and flushes at once; while the device's input is full the frame waits in the send
    // queue (link_rules.h) and goes when the device takes more. False when the port is not open,
    // the queue is full, or the port failed. While a frame writer is out, through it: what the
    // device cannot take yet, or a write failed, waits in the queue for the next frame or the
    // writer's end.
    bool sendData(const QByteArray &data);
    // A writer for frames sent from another thread, or null when the port is not open or still
    // has bytes of its own to send. The link's frames go through it until stopFrameWriter() or
    // the port closes.
    std::shared_ptr<SerialFrameWriter> startFrameWriter();
    // What still waits for the device goes on through the port.
    void stopFrameWriter();
    void sendDeviceInfoRequest();
    // openSerialPort for a port the user did not pick (the stored one when the camera opens, a
    // lost one, a "ZV CDC" one): refused when it is another USB device's than the device's camera
    // (UartManager::isAnotherDevicesPort).
    bool openSerialPortAutomatically(const QString &portName, int baudRate);
    // The same for the stored port as the device's camera opens: one not listed yet (the camera's
    // interface came first) is then awaited as a lost port is, and opens once listed.
    bool openStoredPortAutomatically(const QString &portName, int baudRate);
    // A second open that creates a fresh port object each time; refused while one exists.
    bool tryOpenSerialPort(const QString &portName, int baudRate);

    static bool isValidSerialPortName(const QString &text);
    // Copies the stored port and rate of the device row into portName and baudRate; false when
    // the row could not be read (nothing copied).
    bool loadUartConfigFromDb();
    void saveUartConfigToDb(const QString &portName, int baudRate);
    // Whether the device row holds the port and rate the link runs on: a write that failed (a
    // full disk) leaves the earlier ones for the next start. Logged when it does not.
    bool storesConfig() const;
    // What a choice the row does not hold is said to the user: the chosen port, else the rate.
    QString notStoredText(bool portChosen) const;
    // Validate, open, store and announce a new port or rate; the same one does nothing. A choice
    // that does not open is not stored, and a link that was open stays on its port: true when the
    // link runs on the choice afterwards.
    bool updateUartConfig(const QString &portName, int baudRate);
    bool updateUartConfigByUser(const QString &portName, int baudRate);

    // A port lost to an error, or awaited (openStoredPortAutomatically), and neither closed nor
    // chosen away from since, is opened once it is listed; true when it opened.
    bool reopenLostPort();
    bool hasLostPort() const { return !lostPort.name.isEmpty(); }

    // Device commands; the answer arrives as deviceGeneralReply with the command's origin. False
    // when the command did not go out (as sendData), logged.
    bool sendUdiskSetDirection(quint8 direction);
    bool sendMouseAutoMoveSet(bool enable);
    bool sendDeviceRestart();

    // Read directly by the console and its panels; status changes only through updateStatus.
    QSerialPort *serialPort = nullptr;
    QString portName;
    int baudRate = DEFAULT_BAUD_RATE;
    const QString deviceDid;
    bool connected = false;
    QString statusText;

signals:
    // Every change of connected or statusText.
    void uartStatusChanged(bool connected, const QString &status);
    // The open port failed (peer gone, device unplugged) and the link ended; error is the port's text.
    void portLost(const QString &deviceDid, const QString &error);
    // The stored port was not listed as the camera opened: it is awaited as a lost port is.
    void portAwaited(const QString &deviceDid);
    void uartConfigChanged(const QString &portName, int baudRate);
    void deviceInfoPayloadReceived(const QString &deviceDid, const QByteArray &payload);
    void deviceGeneralReply(const QString &deviceDid, unsigned char rsp_code, const QString &origin);

public slots:
    void handleSerialPortError(QSerialPort::SerialPortError error);
    void handleSerialDataReceived();

private:
    enum Origin { NoOrigin = 0, UdiskSetOrigin = 1, MouseAutoMoveOrigin = 2, RestartOrigin = 3 };

    void updateStatus(bool connected, const QString &status);
    void sendHelloMessage();
    bool isPortPresent(const QString &name) const;
    void createPort();
    void applyLineSettings(const QString &name, int rate);
    void reportOpenFailure(const QString &name, qint64 ms);
    void finishOpen(const QString &name);
    void closeOpenPort();
    qint64 writeToPort(const QByteArray &bytes);
    void keepWhatCloseDrops(const QByteArray &writerRest, const QByteArray &writerLast, bool lost = false);
    void keepWhatLossDrops();
    void sendWhatCloseDropped(const QString &name);
    bool applyConfig(const QString &portName, int baudRate, bool byUser);
    void pumpSendQueue();
    void pumpThroughFrameWriter();
    QByteArray shutFrameWriter();
    bool isBackPressure(QSerialPort::SerialPortError error, int errorNumber) const;
    QString lostCauseText(int errorNumber, const QString &portText) const;
    bool sendCommand(Origin origin, const QByteArray &packet, const char *failureWarning);
    void dispatchPacket(const ZvPacket &packet);
    void logOddInput(const QString &what);

    QByteArray rxBuffer;
    QList<QByteArray> handedSinceEmpty;   // to the port since its buffer was last empty
    // What a close dropped while the device read nothing, or a loss while keys were down, for the
    // next open of that port: the rest of the bytes the device had begun to take (a close only),
    // then the letting go of what it may hold.
    QString owedPort;
    QByteArray owedRest;
    QList<QByteArray> owedReleases;
    LinkSendQueue sendQueue;
    LostPort lostPort;
    std::shared_ptr<SerialFrameWriter> frameWriter;
    QSocketNotifier *frameWriterRoom = nullptr;   // on while frames wait behind the writer
    int pendingOrigin = NoOrigin;
    bool opening = false;
    bool pumping = false;
    int oddInputLogged = 0;   // garbage and unknown packets logged in this session
    quint64 session = 0;      // counts the opens: the report query after one belongs to it alone
};

class UartManager : public QObject
{
    Q_OBJECT
public:
    static UartManager *instance();
    ~UartManager() override;

    // Never null; made on first request, with the stored configuration loaded.
    DeviceUartManager *getDeviceUartManager(const QString &did);
    void removeDeviceUartManager(const QString &did);
    void preloadSerialPorts();
    // Opens again every port lost to an error, or awaited, that is listed now (shortly after a
    // loss or the start of a wait, the port list changed, the device window's recovery tick).
    void reopenLostPorts();

    // Display texts of the USB-serial ports present now, in enumeration order.
    static QStringList getAvailableSerialPorts();
    static bool isValidSerialPortName(const QString &text);
    // "name (description - manufacturer - serial)"; the name alone without a description.
    static QString formatPortDisplayName(const QSerialPortInfo &info);
    static QString formatPortDisplayName(const SerialPortEntry &entry);
    // The port name of a display text: the part before the first " (" when that starts at index 1
    // or later, else the whole text; the pure name is that part trimmed.
    static QString portNamePartOfDisplayItem(const QString &text);
    static QString purePortNameFromDisplayItem(const QString &text);
    // The pure name of the first present port whose display text contains "ZV CDC", or empty.
    static QString findFirstZvCdcPortName();
    // The port the device did takes when it has none stored: the first "ZV CDC" port that no other
    // device's link holds open and no row of another device present now (presentDids) stores
    // (firstFreeZvCdcPort), or empty. The row of a device not plugged in holds no port: the device
    // plugged in in its place often gets the same name.
    QString findFreeZvCdcPortName(const QString &did, const QStringList &presentDids);

    // The identity of the camera of a device key (platform/media/camera_identity.h), which the link
    // cannot list: installed by the console; empty where it is not known.
    using CameraIdentityLookup = std::function<QByteArray(const QString &did)>;
    void setCameraIdentityLookup(CameraIdentityLookup lookup) { cameraIdentityOf = std::move(lookup); }
    // Whether the port is another USB device's than the camera of did (isPortOfAnotherUsbDevice):
    // never opened for did on its own then. Logged when it is.
    bool isAnotherDevicesPort(const QString &did, const QString &portName) const;

    QStringList cachedPorts;   // display texts of the last preloadSerialPorts

private:
    UartManager();
    void watchForLostPort();
    // The same, with the identity of did's camera already looked up.
    static bool isAnotherDevicesPort(const QString &did, const QString &portName, const QByteArray &camera);

    QMap<QString, DeviceUartManager *> deviceManagers;
    CameraIdentityLookup cameraIdentityOf;
    SerialPortWatcher *portWatcher = nullptr;
};
