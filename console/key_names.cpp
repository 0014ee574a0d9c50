/*
 * Collects the held modifiers in a fixed order, whatever order they were pressed in, so Alt then
 * Shift gives "Shift+Alt".
 */
#include "console/key_names.h"

#include <QStringList>

QString modifierNames(Qt::KeyboardModifiers modifiers)
{
    QStringList names;
    if (modifiers & Qt::ShiftModifier)
        names << QStringLiteral("Shift");
    if (modifiers & Qt::ControlModifier)
        names << QStringLiteral("Control");
    if (modifiers & Qt::AltModifier)
        names << QStringLiteral("Alt");
    if (modifiers & Qt::MetaModifier)
        names << QStringLiteral("Meta/Command");
    return names.join(QLatin1Char('+'));
}
