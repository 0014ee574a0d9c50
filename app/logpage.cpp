/*
 * Lists the run logs and crash reports in a table and exports the listed files to a zip archive.
 * refreshLogTable rebuilds the table from disk; the export takes its paths from the table's path
 * column, so it covers what the user sees and not what the folder holds by then. The export runs
 * on the GUI thread, and its result is turned into a message box. The table is filled only by
 * refreshLogTable, so an export before the first refresh finds no paths.
 */
#include "app/logpage.h"
#include "ui_logpage.h"
#include "app/app_log.h"
#include "app/logexport.h"
#include "app/logmng.h"
#include "app/logpage_rules.h"

#include "console/getqssstring.h"
#include "platform/core/crashreports.h"
#include "platform/gui/modalbox.h"
#include "platform/gui/savefiledialog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The header labels in refreshLogTable follow this order, and listedPaths reads PathColumn back; a
// new column needs its label at the same position.
enum Column { NumberColumn, SizeColumn, NameColumn, PathColumn, ColumnCount };
constexpr int kFontPressGrowthPt = 2;

// Both fonts are copied here: a 10 pt button shows 12 pt while pressed and returns to 10 pt. A
// font set on the button later is lost at its next release.
void installFontPressEffect(QPushButton *button, const QFont &font)
{
    QFont pressed = font;
    pressed.setPointSize(font.pointSize() + kFontPressGrowthPt);
    QObject::connect(button, &QPushButton::pressed, button, [button, pressed] { button->setFont(pressed); });
    QObject::connect(button, &QPushButton::released, button, [button, font] { button->setFont(font); });
}

}   // namespace

logMng::logMng(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::logMng)
{
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/logmng.css")));
    ui->setupUi(this);
    for (QPushButton *button : {ui->exportLogBtn, ui->uploadLogBtn, ui->ticketBtn}) {
        if (button)
            installFontPressEffect(button, button->font());
    }
}

logMng::~logMng()
{
    delete ui;
}

void logMng::refreshLogTable()
{
    // Takes the location without creating the folder, so a refresh leaves the disk as it was.
    const LogPageFiles files = listLogPageFiles(zvcLogDirLocation(), crashReportDirPath());
    QTableWidget *table = ui->logTableWidget;
    table->clear();
    // clear() drops items and headers but keeps the row count, so old rows would stay as blank
    // lines above the new ones.
    table->setRowCount(0);
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({tr("序号"), tr("文件大小"), tr("文件名"), tr("完整路径")});
    int number = 0;
    for (const QFileInfo &file : files.logs)
        appendRow(++number, file);
    // The numbering runs on: after three logs the first crash report is number 4.
    for (const QFileInfo &file : files.crashReports)
        appendRow(++number, file);

    QHeaderView *header = table->horizontalHeader();
    // The mode for the whole header comes first, as it would overwrite the modes set for single
    // columns below.
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column : {NumberColumn, SizeColumn, NameColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(PathColumn, QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    table->setAlternatingRowColors(false);
    qCDebug(zvApp).noquote() << QStringLiteral("日志表格已刷新：业务日志") << files.logs.size()
                             << QStringLiteral("个，崩溃日志") << files.crashReports.size() << QStringLiteral("个");
}

void logMng::appendRow(int number, const QFileInfo &file)
{
    QTableWidget *table = ui->logTableWidget;
    const int row = table->rowCount();
    // The row must exist before setItem can fill it. The table owns the items and deletes them on
    // the next clear().
    table->insertRow(row);
    table->setItem(row, NumberColumn, new QTableWidgetItem(QString::number(number)));
    table->setItem(row, SizeColumn, new QTableWidgetItem(QString::number(file.size())));
    table->setItem(row, NameColumn, new QTableWidgetItem(file.fileName()));
    table->setItem(row, PathColumn, new QTableWidgetItem(file.absoluteFilePath()));
}

QStringList logMng::listedPaths() const
{
    QStringList paths;
    const QTableWidget *table = ui->logTableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, PathColumn);
        if (item && !item->text().isEmpty())
            paths << item->text();
    }
    return paths;
}

// setupUi connects this slot by its name, so renaming the button or the slot breaks the link
// without a compile error.
void logMng::on_exportLogBtn_clicked()
{
    const QStringList paths = listedPaths();
    if (paths.isEmpty()) {
        showReport(true, tr("导出失败"), tr("没有可导出的日志文件！"));
        return;
    }
    SaveFileQuestion question;
    question.parent = this;
    question.caption = tr("保存日志压缩包");
    question.defaultPath = QStringLiteral("zavrion-log-%1.zip")
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    question.filter = tr("Zip Files (*.zip)");
    question.defaultSuffix = QStringLiteral("zip");
    question.ownDialog = true;
    const QString zipPath = askSaveFile(question);
    // An empty path ends the export without a report.
    if (zipPath.isEmpty())
        return;

    // A listed file that was rotated away since the refresh can't be opened; it lands in the
    // result's skipped list and the others are still exported.
    const LogExportReport report = logExportReport(exportToZip(paths, zipPath));
    showReport(report.warning, report.title, report.text);
}

void logMng::showReport(bool warning, const QString &title, const QString &text)
{
    runOkBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, this);
}
