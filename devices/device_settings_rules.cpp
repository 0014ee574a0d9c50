/*
 * Decides which serial ports the settings dialog lists and words its hint line, which names the
 * first thing missing or else joins the audio binding with the state of the port.
 */
#include "devices/device_settings_rules.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DeviceSettingsDialog", text);
}

}   // namespace

const QList<int> &baudRateChoices()
{
    static const QList<int> rates{9600,   14400,  19200,   38400,   57600,   115200, 230400,
                                  460800, 921600, 1000000, 1152000, 1500000, 2000000};
    return rates;
}

// Searching after the first "ZV" is enough, as a "CDC" behind a later one also lies behind the
// first. "zv-usb cdc" passes; "CDC ZV" does not.
bool isZvCdcPortText(const QString &displayText)
{
    const QString upper = displayText.toUpper();
    const int zv = int(upper.indexOf(QLatin1String("ZV")));
    return zv >= 0 && upper.indexOf(QLatin1String("CDC"), zv + 2) >= 0;
}

QStringList zvCdcPortTexts(const QStringList &displayTexts)
{
    QStringList kept;
    for (const QString &text : displayTexts) {
        if (isZvCdcPortText(text))
            kept << text;
    }
    return kept;
}

QString audioBindingHintText(const QByteArray &binding)
{
    if (binding.isEmpty())
        return tr("输入音频：顺序自动配对");
    const QByteArray shown = binding.size() > 48 ? binding.left(48) : binding;
    return tr("输入音频：已手动绑定 id %1").arg(QString::fromUtf8(shown));
}

QString connectionHintText(const ConnectionHintState &state)
{
    if (!state.hasConsole)
        return tr("内部错误：未绑定视频模块。");
    if (state.did.isEmpty())
        return tr("提示：请先选择 UVC 视频设备，以便关联输入音频与 UART。");
    const QString audio = audioBindingHintText(state.audioBinding);
    // The three values go in with one call, so a percent sign and digit inside the audio id is not
    // taken for a placeholder. Port name and rate are used only here.
    if (state.portOpen)
        return tr("%1。串口：%2，波特率 %3").arg(audio, state.portName, QString::number(state.baudRate));
    return tr("%1。串口未连接，请在「串口设备列表」中选端口。").arg(audio);
}
