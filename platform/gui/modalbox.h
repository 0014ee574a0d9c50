#pragma once
// Runs a modal message box. Tests install a runner that answers the box (for example by
// clicking one of its buttons) instead of blocking in exec().

#include <functional>

class QMessageBox;

using ModalBoxRunner = std::function<void(QMessageBox &box)>;

void runModalBox(QMessageBox &box);
// An empty runner restores exec().
void setModalBoxRunner(ModalBoxRunner runner);
