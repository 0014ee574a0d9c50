#pragma once
// Item-data helpers of the capture settings dialogs.

#include <QComboBox>
#include <QVariant>

// Selects the entry whose item data equals value; leaves the selection alone when there is none.
inline void selectComboBoxItem(QComboBox *box, const QVariant &value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// The current entry's item data, or an empty QVariant when nothing is selected.
inline QVariant boxValue(const QComboBox *box)
{
    const int index = box->currentIndex();
    return index == -1 ? QVariant() : box->itemData(index);
}
