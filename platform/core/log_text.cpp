/*
 * Walks the text code point by code point, escapes what could break a log line and stops at the
 * limit.
 */
#include "platform/core/log_text.h"

#include <QList>

namespace {

bool isLineOrControl(char32_t u)
{
    const QChar::Category category = QChar::category(u);
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

void appendEscaped(QString &out, char32_t u)
{
    switch (u) {
    // Doubled so that a backslash followed by n in the text stays distinct from an escaped line
    // feed.
    case u'\\': out += QLatin1String("\\\\"); return;
    case u'\n': out += QLatin1String("\\n"); return;
    case u'\r': out += QLatin1String("\\r"); return;
    case u'\t': out += QLatin1String("\\t"); return;
    default: break;
    }
    if (!isLineOrControl(u)) {
        out += QString::fromUcs4(&u, 1);
        return;
    }
    if (u <= 0xff)
        out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
}

}   // namespace

QString logSafe(const QString &text, int maxChars)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maxChars) + 16);
    int taken = 0;
    // Counting code points instead of UTF-16 units keeps the cut from splitting a surrogate pair.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint u : codePoints) {
        // Tested before appending, so a text of exactly maxChars stays whole; an escape counts as
        // one character, so the result can be longer than maxChars.
        if (taken == maxChars) {
            out += QStringLiteral("… (%1 chars)").arg(codePoints.size());
            break;
        }
        appendEscaped(out, char32_t(u));
        ++taken;
    }
    return out;
}

QString logSafe(const QByteArray &bytes, int maxChars)
{
    return logSafe(QString::fromUtf8(bytes), maxChars);
}
