#include "platform/gui/savefiledialog.h"

#include <QFileDialog>

namespace {

SaveFileRunner &fileRunner()
{
    static SaveFileRunner runner;
    return runner;
}

QString askWithOwnDialog(const SaveFileQuestion &question)
{
    QFileDialog dialog(question.parent, question.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(question.filter);
    dialog.setDefaultSuffix(question.defaultSuffix);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.selectFile(question.defaultPath);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

}   // namespace

QString askSaveFile(const SaveFileQuestion &question)
{
    if (fileRunner())
        return fileRunner()(question);
    if (question.ownDialog)
        return askWithOwnDialog(question);
    return QFileDialog::getSaveFileName(question.parent, question.caption, question.defaultPath, question.filter);
}

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &defaultPath, const QString &filter)
{
    SaveFileQuestion question;
    question.parent = parent;
    question.caption = caption;
    question.defaultPath = defaultPath;
    question.filter = filter;
    return askSaveFile(question);
}

void setSaveFileRunner(SaveFileRunner runner)
{
    fileRunner() = std::move(runner);
}
