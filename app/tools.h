#pragma once
// The tools page: a column with the "Log" button beside a stack whose live page is the log page.
// A dialog used as a plain child widget of the main window's host area; closing it only hides it.
// GUI thread only.

#include <QDialog>

class logMng;

namespace Ui {
class tools;
}

class tools : public QDialog
{
    Q_OBJECT

public:
    explicit tools(QWidget *parent = nullptr);
    ~tools() override;

public slots:
    // Makes the log page current and lists the files afresh.
    void showLogMngPage();

protected:
    // A page of the main window: Escape (the dialog's reject) leaves it shown.
    void reject() override { }
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::tools *ui;
    logMng *m_logMng = nullptr;
};
