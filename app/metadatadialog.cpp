/*
 * Builds a form with one row per QMediaMetaData key and stores each edit in m_metaDataFields under
 * the key's integer value, so a text can be looked up by key. The two image keys also get a
 * button; their slots pass the key to openImageInto, which puts the chosen path into that key's
 * edit.
 */
#include "app/metadatadialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

MetaDataDialog::MetaDataDialog(QWidget *parent)
    : QDialog(parent)
{
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    // Relies on the keys being consecutive integers from 0, which also makes each one a valid
    // index into the array.
    for (int i = 0; i < QMediaMetaData::NumMetaData; ++i) {
        const auto key = static_cast<QMediaMetaData::Key>(i);
        // Created without a parent; adding it to the form hands it to the fields widget.
        auto *edit = new QLineEdit;
        edit->setClearButtonEnabled(true);
        m_metaDataFields[i] = edit;
        if (key == QMediaMetaData::Title)
            edit->setText(tr("Qt Camera Example"));
        else if (key == QMediaMetaData::Author)
            edit->setText(tr("The Qt Company"));
        else if (key == QMediaMetaData::Date)
            edit->setText(QDateTime::currentDateTime().toString());

        if (key == QMediaMetaData::ThumbnailImage || key == QMediaMetaData::CoverArtImage) {
            auto *open = new QPushButton(tr("Open"));
            connect(open, &QPushButton::clicked, this,
                    key == QMediaMetaData::ThumbnailImage ? &MetaDataDialog::openThumbnailImage
                                                          : &MetaDataDialog::openCoverArtImage);
            auto *row = new QHBoxLayout;
            row->addWidget(edit);
            row->addWidget(open);
            form->addRow(QMediaMetaData::metaDataKeyToString(key), row);
        } else {
            form->addRow(QMediaMetaData::metaDataKeyToString(key), edit);
        }
    }

    auto *scroll = new QScrollArea;
    // The form is filled before the scroll area takes over the widget, so its size already covers
    // all rows.
    scroll->setWidget(fields);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    setWindowTitle(tr("Set Metadata"));
    resize(400, 300);
}

void MetaDataDialog::openThumbnailImage()
{
    openImageInto(QMediaMetaData::ThumbnailImage);
}

void MetaDataDialog::openCoverArtImage()
{
    openImageInto(QMediaMetaData::CoverArtImage);
}

void MetaDataDialog::openImageInto(QMediaMetaData::Key key)
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), QString(),
                                                      tr("Image Files (*.png *.jpg *.bmp)"));
    // Cancelling the file dialog returns an empty path, and the edit keeps its text. The path
    // alone is stored; the image is not opened here.
    if (!path.isEmpty())
        m_metaDataFields[key]->setText(path);
}

void MetaDataDialog::closeEvent(QCloseEvent *event)
{
    // The base class goes first, so a visible dialog has already been rejected when closed is
    // emitted.
    QDialog::closeEvent(event);
    emit closed();
}
