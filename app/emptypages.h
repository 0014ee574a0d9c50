#pragma once
// Two empty pages of the shell that no window opens yet: the profile and the settings page.

#include <QWidget>

namespace Ui {
class profile;
class setting;
}   // namespace Ui

class profile : public QWidget
{
    Q_OBJECT

public:
    explicit profile(QWidget *parent = nullptr);
    ~profile() override;

private:
    Ui::profile *ui;
};

class setting : public QWidget
{
    Q_OBJECT

public:
    explicit setting(QWidget *parent = nullptr);
    ~setting() override;

private:
    Ui::setting *ui;
};
