#pragma once
// The device table's columns and the check box of a row, shared by the window's files.

#include <QCheckBox>
#include <QWidget>

enum DeviceTableColumn { NumberColumn, CheckColumn, StatusColumn, UsbColumn, DescriptionColumn, IdColumn };

// The check box that is a direct child of a column-1 cell widget, or null.
inline QCheckBox *checkBoxIn(QWidget *cell)
{
    return cell ? cell->findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}
