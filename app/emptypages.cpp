/*
 * Each page builds its form in the constructor and owns that form object until the destructor
 * deletes it.
 */
#include "app/emptypages.h"
#include "ui_profile.h"
#include "ui_setting.h"

profile::profile(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::profile)
{
    ui->setupUi(this);
}

profile::~profile()
{
    delete ui;
}

setting::setting(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::setting)
{
    ui->setupUi(this);
}

setting::~setting()
{
    delete ui;
}
