#pragma once

// Formats written as "PIXELFORMAT:WxH@RATE" (e.g. "Jpeg:1920x1080@29.97"), lists as such tokens
// separated by commas, so that the format tables read like the camera's list.
#include "capture/camera_choice.h"
#include "capture/camera_format.h"
#include "capture/format_rules.h"

#include <QList>
#include <QPair>
#include <QtGlobal>
#include <QString>
#include <QStringList>

inline CameraFormat formatFromToken(const QString &token)
{
    const QString pf = token.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString rest = token.section(QLatin1Char(':'), 1);
    const QString size = rest.section(QLatin1Char('@'), 0, 0);
    CameraFormat f;
    for (int v = 0; v < QVideoFrameFormat::NPixelFormats; ++v)
        if (getPixelFormatString(QVideoFrameFormat::PixelFormat(v)) == pf)
            f.pixelFormat = QVideoFrameFormat::PixelFormat(v);
    // The size may be negative ("-1x-1"): split at the 'x' that follows the first number.
    const int x = size.indexOf(QLatin1Char('x'), 1);
    f.width = size.left(x).toInt();
    f.height = size.mid(x + 1).toInt();
    f.maxFrameRate = rest.section(QLatin1Char('@'), 1).toFloat();
    return f;
}

inline QList<CameraFormat> formatsFromTokens(const QString &list)
{
    QList<CameraFormat> out;
    for (const QString &t : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(formatFromToken(t.trimmed()));
    return out;
}

inline QString tokenFromFormat(const CameraFormat &f)
{
    return QStringLiteral("%1:%2x%3@%4")
        .arg(getPixelFormatString(f.pixelFormat))
        .arg(f.width)
        .arg(f.height)
        .arg(QString::number(double(f.maxFrameRate), 'g', 7));
}

// Every message of the test, kept instead of printed; the rules log a lot.
struct LogCapture
{
    static inline QList<QPair<QtMsgType, QString>> messages;

    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        messages.append({type, text});
    }
    static void install() { qInstallMessageHandler(handler); }
    static bool has(QtMsgType type, const QString &text)
    {
        for (const auto &m : messages)
            if (m.first == type && m.second == text)
                return true;
        return false;
    }
    static bool hasPrefix(QtMsgType type, const QString &prefix)
    {
        for (const auto &m : messages)
            if (m.first == type && m.second.startsWith(prefix))
                return true;
        return false;
    }
};

// The chosen entry of `formats` as a token, "none" for -1.
inline QString chosenToken(const QList<CameraFormat> &formats, int index)
{
    return index < 0 ? QStringLiteral("none") : tokenFromFormat(formats.at(index));
}
