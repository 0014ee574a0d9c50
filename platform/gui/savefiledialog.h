#pragma once
// Asks the user where to save a file, as QFileDialog::getSaveFileName does, or through Qt's own
// dialog (styled by its parent's style sheet) with a default suffix. Tests install a runner that
// answers instead of blocking in the dialog.

#include <QString>

#include <functional>

class QWidget;

struct SaveFileQuestion
{
    QWidget *parent = nullptr;
    QString caption;
    QString defaultPath;   // Qt's own dialog: the preselected name, in the dialog's current folder
    QString filter;
    QString defaultSuffix;    // Qt's own dialog: added to a name typed without one
    bool ownDialog = false;   // Qt's own dialog instead of the platform's
};

// The runner returns the chosen path, or an empty text for a cancelled dialog.
using SaveFileRunner = std::function<QString(const SaveFileQuestion &question)>;

QString askSaveFile(const SaveFileQuestion &question);
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &defaultPath, const QString &filter);
// An empty runner restores the dialog.
void setSaveFileRunner(SaveFileRunner runner);
