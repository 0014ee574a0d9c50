/*
 * Shows the fields of an update manifest as read-only text and leads on to the download. Strings
 * from the manifest go through plainLabel or a plain text edit, so markup in them is not
 * interpreted. The download dialog runs on top of this one, which stays open until it is closed
 * itself.
 */
#include "app/newversiondialog.h"
#include "app/downloaddialog.h"

#include "platform/gui/outside_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Texts from the server are shown as they are, never as rich text, a long one cut in the middle.
QLabel *plainLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    setPlainName(label, text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}   // namespace

NewVersionDialog::NewVersionDialog(QWidget *parent, const AppVersionManifest &manifest)
    : QDialog(parent)
{
    setWindowTitle(tr("新版本"));
    setModal(true);
    resize(480, 420);
    auto *layout = new QVBoxLayout(this);

    auto *form = new QFormLayout;
    form->addRow(tr("文件名"), plainLabel(manifest.FileName, QStringLiteral("fileNameLabel"), this));
    form->addRow(tr("MD5"), plainLabel(manifest.md5, QStringLiteral("md5Label"), this));
    layout->addLayout(form);

    layout->addWidget(new QLabel(tr("更新说明"), this));
    changeLogEdit = new QPlainTextEdit(this);
    changeLogEdit->setObjectName(QStringLiteral("changeLogEdit"));
    changeLogEdit->setReadOnly(true);
    changeLogEdit->setPlainText(manifest.ChangeLog);
    // The stretch factor gives the change log the extra height when the dialog grows.
    layout->addWidget(changeLogEdit, 1);

    auto *buttons = new QDialogButtonBox(this);
    // An action button neither accepts nor rejects the dialog, so it needs its own click handler,
    // while the close button works through the box's rejected signal.
    QPushButton *download = buttons->addButton(tr("下载"), QDialogButtonBox::ActionRole);
    download->setObjectName(QStringLiteral("downloadButton"));
    QPushButton *close = buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    // The manifest is captured by copy, because the constructor's reference may no longer be valid
    // when the button is clicked.
    connect(download, &QPushButton::clicked, this, [this, manifest] {
        DownloadDialog dialog(this, manifest);
        dialog.exec();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
