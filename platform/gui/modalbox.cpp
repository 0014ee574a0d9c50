/*
 * Hands each box to the installed runner, or to its own exec() when there is none.
 */
#include "platform/gui/modalbox.h"

#include <QMessageBox>

namespace {

ModalBoxRunner &boxRunner()
{
    // Built on first use, so it is ready whichever function is called first.
    static ModalBoxRunner runner;
    return runner;
}

}   // namespace

void runModalBox(QMessageBox &box)
{
    if (boxRunner())
        boxRunner()(box);
    else
        box.exec();
}

void setModalBoxRunner(ModalBoxRunner runner)
{
    boxRunner() = std::move(runner);
}

void runOkBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Otherwise Qt could take text containing tags for rich text.
    box.setTextFormat(Qt::PlainText);
    runModalBox(box);
}
