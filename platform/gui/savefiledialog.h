#pragma once
// Asks the user where to save a file, as QFileDialog::getSaveFileName does. Tests install a
// runner that answers instead of blocking in the dialog.

#include <QString>

#include <functional>

class QWidget;

struct SaveFileQuestion
{
    QWidget *parent = nullptr;
    QString caption;
    QString defaultPath;
    QString filter;
};

// The runner returns the chosen path, or an empty text for a cancelled dialog.
using SaveFileRunner = std::function<QString(const SaveFileQuestion &question)>;

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &defaultPath, const QString &filter);
// An empty runner restores the dialog.
void setSaveFileRunner(SaveFileRunner runner);
