#pragma once
// The offered update: file name, MD5 and change log, and "下载", which runs the download dialog.

#include "app/appversionmanifest.h"

#include <QDialog>

class QPlainTextEdit;

class NewVersionDialog : public QDialog
{
    Q_OBJECT

public:
    NewVersionDialog(QWidget *parent, const AppVersionManifest &manifest);

private:
    QPlainTextEdit *changeLogEdit = nullptr;
};
