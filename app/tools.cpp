/*
 * Embeds a dialog as a page that survives being closed. The log button and showLogMngPage do the
 * same two steps, selecting the log page and then reloading its list.
 */
#include "app/tools.h"
#include "ui_tools.h"
#include "app/logpage.h"
#include "app/presseffect.h"

#include "console/getqssstring.h"

#include <QCloseEvent>

namespace {

constexpr int kLogButtonPressGrowth = 8;

}   // namespace

tools::tools(QWidget *parent)
    : QDialog(parent),
      ui(new Ui::tools)
{
    setModal(false);
    // Replaces the dialog's window flag, so the page sits inside its parent instead of opening as
    // a separate window.
    setWindowFlags(Qt::Widget);
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/tools.css")));
    ui->setupUi(this);
    hide();

    m_logMng = new logMng(this);
    ui->toolStackWidget->addWidget(m_logMng);
    if (ui->logToolBtn) {
        connect(ui->logToolBtn, &QPushButton::clicked, this, [this] {
            ui->toolStackWidget->setCurrentWidget(m_logMng);
            m_logMng->refreshLogTable();
        });
        installIconPressEffect(ui->logToolBtn, kLogButtonPressGrowth);
    }
    showLogMngPage();
}

tools::~tools()
{
    delete ui;
}

void tools::showLogMngPage()
{
    if (!ui->toolStackWidget || !m_logMng)
        return;
    ui->toolStackWidget->setCurrentWidget(m_logMng);
    m_logMng->refreshLogTable();
}

void tools::closeEvent(QCloseEvent *event)
{
    // Refusing the close keeps the object and its state for the next show.
    event->ignore();
    hide();
}
