#pragma once
// The message panel: a table of messages, each the local time it was added and its HTML text in a
// text browser whose row grows to the text's height; links open in the system's browser.
// GUI thread only.

#include <QWidget>

class QTextBrowser;

namespace Ui {
class MessageWidget;
}

class MessageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MessageWidget(QWidget *parent = nullptr);
    ~MessageWidget() override;

    void appendMessage(const QString &html);
    void clearMessages();

private slots:
    void onClearClicked();
    void onSectionResized(int logicalIndex, int oldSize, int newSize);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupTable();
    void updateRichCellHeightsForColumn(int width);
    void layOutRow(int row, QTextBrowser *browser, int textWidth);

    Ui::MessageWidget *ui;
};
