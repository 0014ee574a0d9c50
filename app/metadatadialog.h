#pragma once
// A dialog with one line edit per media metadata key (title, author and date filled in). No
// window of the shell opens it.

#include <QDialog>
#include <QMediaMetaData>

class QLineEdit;

class MetaDataDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MetaDataDialog(QWidget *parent = nullptr);

    QLineEdit *m_metaDataFields[QMediaMetaData::NumMetaData] = {};

signals:
    void closed();

private slots:
    void openThumbnailImage();
    void openCoverArtImage();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void openImageInto(QMediaMetaData::Key key);
};
