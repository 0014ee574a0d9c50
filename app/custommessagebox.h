#pragma once
// A styled modal message box with an icon, a title, a text and one OK button. No window of the
// shell uses it yet.

#include <QDialog>

class QLabel;
class QPushButton;

class CustomMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit CustomMessageBox(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setText(const QString &text);
    void setOkButtonText(const QString &text);
    // Shown scaled to the icon label's 32 x 32, keeping its aspect ratio.
    void setIcon(const QPixmap &pixmap);

signals:
    // Emitted when OK is clicked, before the dialog is accepted.
    void accepted();

private:
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QPushButton *m_okButton = nullptr;
};
