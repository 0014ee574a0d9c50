/*
 * Stateless helpers that compute menu texts and message sizes from their arguments.
 */
#include "app/panel_rules.h"

#include <QCoreApplication>

#include <cmath>

QStringList deviceMenuEntryTexts(const QStringList &labels)
{
    QStringList texts;
    for (int i = 0; i < labels.size(); ++i) {
        const QString &label = labels.at(i);
        // Numbering follows the row, not the count of blank labels: "A", " ", "B" gives "A", "设备
        // 2", "B".
        texts << (label.trimmed().isEmpty() ? QCoreApplication::translate("MainWindow", "设备 %1").arg(i + 1) : label);
    }
    return texts;
}

int messageTextWidthOnAppend(int viewportWidth, int scrollBarWidth, int column0Width)
{
    return qMax(viewportWidth - scrollBarWidth - column0Width, 124) - 4;
}

int messageTextWidthOnRelayout(int column1Width)
{
    return qMax(column1Width, 88) - 8;
}

int messageRowHeight(qreal documentHeight)
{
    return qMax(int(std::ceil(documentHeight)), 32) + 12;
}
