/*
 * Names are cut first and escaped afterwards, so the added characters neither count toward the
 * pixel width nor get cut apart.
 */
#include "platform/gui/outside_text.h"

#include <QFontMetrics>
#include <QLabel>

QString elidedName(const QString &name, const QFontMetrics &metrics, int maxWidthPx)
{
    return metrics.elidedText(name, Qt::ElideMiddle, maxWidthPx);
}

QString menuEntryText(const QString &name, const QFontMetrics &metrics, int maxWidthPx)
{
    return elidedName(name, metrics, maxWidthPx).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

void setPlainName(QLabel *label, const QString &text, int maxWidthPx)
{
    label->setTextFormat(Qt::PlainText);
    const QString shown = elidedName(text, label->fontMetrics(), maxWidthPx);
    label->setText(shown);
    // Equal strings mean nothing was cut; the empty tooltip then also clears one left by an
    // earlier, longer name.
    label->setToolTip(shown == text ? QString() : plainToolTip(text));
}
