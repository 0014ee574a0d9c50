#include "app/presseffect.h"

#include <QAbstractButton>

namespace {

const char kEffectName[] = "iconPressEffect";

}   // namespace

void installIconPressEffect(QAbstractButton *button, int growth)
{
    if (!button)
        return;
    // The effect's connections hang on a child object of their own, so they go with it.
    delete button->findChild<QObject *>(QString::fromLatin1(kEffectName), Qt::FindDirectChildrenOnly);
    auto *effect = new QObject(button);
    effect->setObjectName(QString::fromLatin1(kEffectName));
    const QSize normal = button->iconSize();
    QObject::connect(button, &QAbstractButton::pressed, effect,
                     [button, normal, growth] { button->setIconSize(normal + QSize(growth, growth)); });
    QObject::connect(button, &QAbstractButton::released, effect, [button, normal] { button->setIconSize(normal); });
}
