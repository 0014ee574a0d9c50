/*
 * Lays out an icon and title row above a wrapped text and a centred OK button. The constructor
 * creates all the widgets, so the setters only pass new content to labels and a button that
 * already exist.
 */
#include "app/custommessagebox.h"

#include "console/getqssstring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CustomMessageBox::CustomMessageBox(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::Dialog);
    setModal(true);
    setMinimumWidth(320);
    setStyleSheet(getQssString(QStringLiteral(":/res/qss/custommessagebox.css")));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(32, 32);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("m_titleLabel"));
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("m_textLabel"));
    m_textLabel->setWordWrap(true);
    m_okButton = new QPushButton(tr("确定"), this);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_iconLabel);
    titleRow->addSpacing(8);
    titleRow->addWidget(m_titleLabel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(titleRow);
    layout->addSpacing(8);
    layout->addWidget(m_textLabel);
    layout->addSpacing(16);
    layout->addWidget(m_okButton, 0, Qt::AlignHCenter);

    // accepted() here is the class's own signal, which hides QDialog's of the same name; accept()
    // then emits the base one and ends exec() with Accepted.
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        emit accepted();
        accept();
    });
}

void CustomMessageBox::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
}

void CustomMessageBox::setText(const QString &text)
{
    m_textLabel->setText(text);
}

void CustomMessageBox::setOkButtonText(const QString &text)
{
    m_okButton->setText(text);
}

void CustomMessageBox::setIcon(const QPixmap &pixmap)
{
    // A 64 x 32 pixmap becomes 32 x 16, and a 16 x 16 one is enlarged to 32 x 32.
    m_iconLabel->setPixmap(pixmap.scaled(m_iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
