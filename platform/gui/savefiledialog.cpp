#include "platform/gui/savefiledialog.h"

#include <QFileDialog>

namespace {

SaveFileRunner &fileRunner()
{
    static SaveFileRunner runner;
    return runner;
}

}   // namespace

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &defaultPath, const QString &filter)
{
    if (fileRunner())
        return fileRunner()(SaveFileQuestion{parent, caption, defaultPath, filter});
    return QFileDialog::getSaveFileName(parent, caption, defaultPath, filter);
}

void setSaveFileRunner(SaveFileRunner runner)
{
    fileRunner() = std::move(runner);
}
