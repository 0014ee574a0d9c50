#pragma once
// Runs a modal message box. Tests install a runner that answers the box (for example by
// clicking one of its buttons) instead of blocking in exec().

#include <QMessageBox>

#include <functional>

class QString;
class QWidget;

using ModalBoxRunner = std::function<void(QMessageBox &box)>;

void runModalBox(QMessageBox &box);
// A box with the single button Ok, parented to parent, its text shown as plain text, run as above.
void runOkBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent);
// An empty runner restores exec().
void setModalBoxRunner(ModalBoxRunner runner);
