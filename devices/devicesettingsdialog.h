#pragma once
// The device settings dialog: the console's current capture device, its audio input, serial port
// and baud rate, in four accordion sections of lists. A click applies its choice at once and
// posts a status message that says what really happened. Made per visit by the console, run
// modally, deleted afterwards. GUI thread only.

#include <QDialog>
#include <QPointer>

#include <array>

class DeviceUartManager;
class OrbelVideo;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class DeviceSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    DeviceSettingsDialog(QWidget *parent, OrbelVideo *video);
    ~DeviceSettingsDialog() override;

    void refreshAll();
    // Opens the section, or closes all when it is the open one.
    void toggleAccordion(int index);
    void updateAccordion();

private slots:
    void onVideoItemClicked(QListWidgetItem *item);
    void onAudioInputItemClicked(QListWidgetItem *item);
    void onSerialItemClicked(QListWidgetItem *item);
    void onBaudItemClicked(QListWidgetItem *item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *makeAccordionHeader();
    void addAccordionSection(QWidget *accordion, QPushButton *header, QWidget *content);
    void refreshVideoList();
    void refreshAudioInputList();
    void refreshSerialList();
    void selectLinkPortItem();
    void refreshBaudList();
    void refreshConnectionHint();
    // The current device's link manager (its stored configuration reloaded), or null without a device.
    DeviceUartManager *currentUartManager() const;
    // Applies a port and rate; true when that port is open at that rate afterwards.
    bool applyLink(DeviceUartManager *uart, const QString &port, int rate);
    void warn(const QString &title, const QString &text);
    void post(const QString &message);

    QPointer<OrbelVideo> video;
    std::array<QPushButton *, 4> sectionHeaders{};
    std::array<QWidget *, 4> sectionContents{};
    int openSection = 0;
    QListWidget *videoList = nullptr;
    QListWidget *audioInputList = nullptr;
    QListWidget *serialList = nullptr;
    QListWidget *baudList = nullptr;
    QLabel *hintLabel = nullptr;
};
