#pragma once
// Which items the Mouse Control panel selects in its port and rate lists: for the device's link
// settings when the panel shows, and for the link the console announces. No widgets, no I/O.

#include <QString>
#include <QStringList>

namespace MousePanelRules {

// The panel's own rates, in list order; "2000000" is selected at construction.
QStringList baudRates();

// For the stored port: the first item whose whole text equals it; else the first item whose port
// part equals it, or that starts with it and one space, or equals it. -1 when none or empty.
int storedPortItem(const QStringList &items, const QString &storedPort);

// For the announced port: exact text, else starts with it and one space, or equals it (no
// port-part step). -1 when none or empty.
int announcedPortItem(const QStringList &items, const QString &portName);

// Without a stored port: the first item whose pure port name equals zvPort (the device's free
// "ZV CDC" port) ignoring case; another "ZV CDC" item may be another device's port. -1 when zvPort
// is empty or no item fits.
int zvCdcItem(const QStringList &items, const QString &zvPort);

// The rate item for a link's rate: its index, or appendText non-empty when the list lacks it and
// it is to be added (and selected) at the end. index -1 and no text: the selection stays.
struct BaudChoice
{
    int index = -1;
    QString appendText;
};
BaudChoice baudChoice(const QStringList &rates, int baudRate);

}   // namespace MousePanelRules
