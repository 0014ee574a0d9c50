/*
 * Keeps each table row as tall as its HTML text when wrapped at the current width. appendMessage
 * computes the width from the viewport, whereas a header or widget resize uses the text column's
 * real width for all rows. Both paths end in layOutRow, which measures the text and sets the
 * height; the arithmetic itself comes from panel_rules.
 */
#include "app/messagewidget.h"
#include "ui_messagewidget.h"
#include "app/panel_rules.h"

#include "console/getqssstring.h"

#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextBrowser>

#include <memory>

namespace {

enum Column { TimeColumn, TextColumn };

}   // namespace

MessageWidget::MessageWidget(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::MessageWidget())
{
    ui->setupUi(this);
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/message_widget.css")));
    // The header is configured before sectionResized is connected, so the setup itself starts no
    // relayout.
    setupTable();
    connect(ui->clearBtn, &QPushButton::clicked, this, &MessageWidget::onClearClicked);
    connect(ui->msgTableWidget->horizontalHeader(), &QHeaderView::sectionResized, this,
            &MessageWidget::onSectionResized);
}

MessageWidget::~MessageWidget()
{
    delete ui;
}

void MessageWidget::setupTable()
{
    QTableWidget *table = ui->msgTableWidget;
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({tr("时间"), tr("内容")});
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    table->setWordWrap(false);
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(true);
    // The time column follows its contents and the text column takes what remains, so a wider time
    // text narrows the messages and leads to a relayout through sectionResized.
    header->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    table->setAlternatingRowColors(true);
}

void MessageWidget::appendMessage(const QString &html)
{
    QTableWidget *table = ui->msgTableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *time = new QTableWidgetItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    time->setFlags(time->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, TimeColumn, time);

    auto *browser = new QTextBrowser(table);
    browser->setFrameShape(QFrame::NoFrame);
    browser->setOpenExternalLinks(true);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no horizontal bar, long text has to wrap, which is why the row height depends on the
    // column width.
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    browser->setHtml(html);
    // The table takes ownership of the browser and deletes it when its row is removed.
    table->setCellWidget(row, TextColumn, browser);

    // The scroll bar's width is subtracted whether or not the bar is showing. With a viewport of
    // 600, a bar of 16 and a time column of 150, the text gets 434 - 4 = 430.
    const int width = messageTextWidthOnAppend(table->viewport()->width(), table->verticalScrollBar()->width(),
                                               table->columnWidth(TimeColumn));
    layOutRow(row, browser, width);
}

// The browser keeps its own document laid out at its own width, so the text is measured on a copy.
void MessageWidget::layOutRow(int row, QTextBrowser *browser, int textWidth)
{
    // The copy has the browser as parent, but the unique_ptr deletes it at the end of this method,
    // which also detaches it from that parent.
    const std::unique_ptr<QTextDocument> copy(browser->document()->clone(browser));
    // The width must be set before the size is read, since wrapping decides the height. A height
    // of 50.2 gives a row of 51 + 12 = 63.
    copy->setTextWidth(textWidth);
    const int height = messageRowHeight(copy->size().height());
    browser->setMinimumHeight(height);
    ui->msgTableWidget->setRowHeight(row, height);
}

void MessageWidget::clearMessages()
{
    ui->msgTableWidget->setRowCount(0);
}

void MessageWidget::onClearClicked()
{
    ui->msgTableWidget->setRowCount(0);
}

void MessageWidget::onSectionResized(int, int, int)
{
    // The slot ignores which section moved, because a change of the time column alters the text
    // column as well.
    updateRichCellHeightsForColumn(ui->msgTableWidget->columnWidth(TextColumn));
}

void MessageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (ui && ui->msgTableWidget)
        updateRichCellHeightsForColumn(ui->msgTableWidget->columnWidth(TextColumn));
}

void MessageWidget::updateRichCellHeightsForColumn(int width)
{
    const int textWidth = messageTextWidthOnRelayout(width);
    QTableWidget *table = ui->msgTableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        // The cast gives null for a row without a browser, such as one that appendMessage has
        // inserted but not yet filled, and that row is skipped.
        if (auto *browser = qobject_cast<QTextBrowser *>(table->cellWidget(row, TextColumn)))
            layOutRow(row, browser, textWidth);
    }
}
