#pragma once
// The about box: the version line, with a link to the update when the check found one, and the
// maker's notice and pages. exec() returns kUpdateLinkResult when the update link was followed.

#include <QDialog>

class QDialogButtonBox;
class QLabel;

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kUpdateLinkResult = 100;
    static constexpr char kUpdateLink[] = "zvc://update";

    AboutDialog(QWidget *parent, bool hasUpdate);

private:
    QString versionLineHtml() const;
    static QString noticeHtml();

    bool hasUpdate = false;
    QLabel *versionLabel = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
