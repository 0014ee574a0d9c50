#pragma once
// The log page of the tools page: the newest log files and the crash reports in a table, newest
// first, exported together into one zip archive that the user names. GUI thread only.

#include <QWidget>

class QFileInfo;

namespace Ui {
class logMng;
}

class logMng : public QWidget
{
    Q_OBJECT

public:
    explicit logMng(QWidget *parent = nullptr);
    ~logMng() override;

    // Rebuilds the table from the disk; the export reads its paths from this snapshot.
    void refreshLogTable();

signals:
    void closed();

private slots:
    void on_exportLogBtn_clicked();

private:
    QStringList listedPaths() const;
    void appendRow(int number, const QFileInfo &file);
    void showReport(bool warning, const QString &title, const QString &text);

    Ui::logMng *ui;
};
