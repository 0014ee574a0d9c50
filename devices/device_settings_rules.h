#pragma once
// Rules of the device settings dialog that need no widget: which serial ports it lists, the rates
// it offers, and the hint line that sums up the audio binding and the serial link.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The value of the automatic audio entry; never stored.
inline constexpr char kAudioAutoValue[] = "__audio_auto__";

// 9600 ... 2000000, the dialog's thirteen rates in order.
const QList<int> &baudRateChoices();

// The display text, upper-cased, contains "ZV" and, from two characters after the first "ZV", "CDC".
bool isZvCdcPortText(const QString &displayText);
// The texts that pass isZvCdcPortText, in order.
QStringList zvCdcPortTexts(const QStringList &displayTexts);

// What the hint line is made from.
struct ConnectionHintState
{
    bool hasConsole = false;
    QString did;               // the console's device key
    QByteArray audioBinding;   // stored audio input id; empty: automatic pairing
    bool portOpen = false;     // the device's port exists and is open
    QString portName;
    int baudRate = 0;
};

// "输入音频：已手动绑定 id %1" (the binding cut to its first 48 bytes) or "输入音频：顺序自动配对".
QString audioBindingHintText(const QByteArray &binding);
// The whole hint line (translatable texts of the dialog).
QString connectionHintText(const ConnectionHintState &state);
