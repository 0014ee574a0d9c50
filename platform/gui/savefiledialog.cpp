/*
 * Routes each save question to one of three places: the installed runner first, then Qt's own
 * dialog if asked for, else the static QFileDialog call. An empty path means that no file was
 * chosen.
 */
#include "platform/gui/savefiledialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <unistd.h>

namespace {

SaveFileRunner &fileRunner()
{
    // Empty until a runner is set; returned by reference so that setSaveFileRunner can replace it
    // in place.
    static SaveFileRunner runner;
    return runner;
}

// Qt's own dialog refuses, without a word, a new name longer than its folder allows: such a name
// goes to the caller, whose save then says why the file can't be written.
class OwnSaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (acceptMode() == AcceptSave && files.size() == 1 && nameTooLong(files.constFirst())) {
            // Closes the dialog as accepted while skipping QFileDialog's checks, so exec()
            // succeeds and selectedFiles() still gives the long path.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    static bool nameTooLong(const QString &path)
    {
        const QFileInfo info(path);
        // An existing file's name evidently fits, and it has to reach QFileDialog::accept() for
        // the overwrite question.
        if (info.exists())
            return false;
        const long max = pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
        // The limit counts encoded bytes, not characters: with a limit of 255, 100 Chinese
        // characters in UTF-8 take 300 bytes and are too long. pathconf gives -1 on failure or
        // without a limit, and the name then counts as fitting.
        return max > 0 && QFile::encodeName(info.fileName()).size() > max;
    }
};

QString askWithOwnDialog(const SaveFileQuestion &question)
{
    OwnSaveDialog dialog(question.parent, question.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(question.filter);
    dialog.setDefaultSuffix(question.defaultSuffix);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.selectFile(question.defaultPath);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty text for an empty list, the same result as a cancelled dialog.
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
