/*
 * Turns a port name or a baud rate into the list index the caller should select. The port lookups
 * differ in how loosely they compare names and share one convention: -1 means no item fits.
 * baudChoice has one more outcome, a text for the caller to append to its list. Nothing is kept
 * between calls, so the functions can run in any order.
 */
#include "console/mouse_panel_rules.h"

#include "link/uart_manager.h"

namespace MousePanelRules {

QStringList baudRates()
{
    return {QStringLiteral("9600"),    QStringLiteral("14400"),   QStringLiteral("19200"),  QStringLiteral("38400"),
            QStringLiteral("57600"),   QStringLiteral("115200"),  QStringLiteral("128000"), QStringLiteral("230400"),
            QStringLiteral("256000"),  QStringLiteral("460800"),  QStringLiteral("500000"), QStringLiteral("921600"),
            QStringLiteral("1000000"), QStringLiteral("1500000"), QStringLiteral("2000000")};
}

namespace {

bool startsWithNameAndSpace(const QString &text, const QString &name)
{
    // The space keeps a short name from matching a longer one: "COM1" fits "COM1 USB" but not
    // "COM10 USB".
    return text.startsWith(name + QLatin1Char(' '));
}

}   // namespace

int storedPortItem(const QStringList &items, const QString &storedPort)
{
    if (storedPort.isEmpty())
        return -1;
    // Exact text gets a pass of its own over the whole list, so an exact item further down wins
    // over an earlier one that matches only in part.
    const int exact = int(items.indexOf(storedPort));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < items.size(); ++i) {
        const QString &text = items.at(i);
        if (UartManager::portNamePartOfDisplayItem(text) == storedPort || startsWithNameAndSpace(text, storedPort))
            return i;
    }
    return -1;
}

int announcedPortItem(const QStringList &items, const QString &portName)
{
    if (portName.isEmpty())
        return -1;
    const int exact = int(items.indexOf(portName));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < items.size(); ++i) {
        if (startsWithNameAndSpace(items.at(i), portName))
            return i;
    }
    return -1;
}

int zvCdcItem(const QStringList &items, const QString &zvPort)
{
    if (zvPort.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i) {
        if (UartManager::purePortNameFromDisplayItem(items.at(i)).compare(zvPort, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

BaudChoice baudChoice(const QStringList &rates, int baudRate)
{
    BaudChoice choice;
    if (baudRate < 1)
        return choice;
    const QString text = QString::number(baudRate);
    // Against baudRates(), 9600 gives index 0; 250000 is not listed, so index stays -1 and
    // appendText becomes "250000".
    choice.index = int(rates.indexOf(text));
    if (choice.index < 0)
        choice.appendText = text;
    return choice;
}

}   // namespace MousePanelRules
