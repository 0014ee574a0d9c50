/*
 * Builds a modal dialog from two pieces of generated HTML: a version line in a label and a notice
 * in a text browser. The constructor does all the work, and the hasUpdate member is already set
 * when versionLineHtml() reads it to decide on the update link. Following that link closes the
 * dialog with its own result code, while links in the notice are handed to the desktop.
 */
#include "app/aboutdialog.h"
#include "app/buildsettings.h"
#include "app/version.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent, bool hasUpdate)
    : QDialog(parent),
      hasUpdate(hasUpdate)
{
    setWindowTitle(tr("关于"));
    setModal(true);
    resize(420, 260);
    auto *layout = new QVBoxLayout(this);

    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setTextFormat(Qt::RichText);
    versionLabel->setText(versionLineHtml());
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                          | Qt::LinksAccessibleByKeyboard);
    // Off, so that a click arrives as linkActivated; otherwise the label would hand the internal
    // address to the desktop.
    versionLabel->setOpenExternalLinks(false);
    connect(versionLabel, &QLabel::linkActivated, this, [this](const QString &link) {
        // done(100) ends exec() with a code apart from Accepted (1) and Rejected (0), so a caller
        // can tell the link from OK.
        if (link == QLatin1String(kUpdateLink))
            done(kUpdateLinkResult);
    });
    layout->addWidget(versionLabel);

    auto *notice = new QTextBrowser(this);
    notice->setObjectName(QStringLiteral("noticeBrowser"));
    notice->setFrameShape(QFrame::NoFrame);
    notice->setOpenExternalLinks(true);
    notice->setHtml(noticeHtml());
    layout->addWidget(notice, 1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
}

QString AboutDialog::versionLineHtml() const
{
    const QString line = QStringLiteral("Zavrion-v") + QStringLiteral(APP_VERSION) + QLatin1Char('-')
        + QString::fromLocal8Bit(buildTimestampString().c_str());
    // Escaped before the link is added: the label renders rich text, so a "<" or "&" in the
    // version or timestamp stays text while the anchor below stays markup.
    QString html = line.toHtmlEscaped();
    if (hasUpdate) {
        html += QStringLiteral(
                    " <a href=\"%1\" style=\"color:#e53935; text-decoration:none; font-weight:600;\">[%2]</a>")
                    .arg(QLatin1String(kUpdateLink), tr("有更新").toHtmlEscaped());
    }
    return html;
}

namespace {

// A link to address titled text; nothing without an address.
QString linkHtml(const QString &address, const QString &text)
{
    if (address.isEmpty())
        return {};
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

}   // namespace

// The rights notice, the privacy page and, after two line breaks, the home page by its address.
QString AboutDialog::noticeHtml()
{
    const QString privacy = linkHtml(makerPrivacyUrl(), QStringLiteral("Service Privacy"));
    QString html = QStringLiteral("<p>") + aboutRightsNotice().toHtmlEscaped();
    // Without a privacy address the separating space is left out along with the link.
    if (!privacy.isEmpty())
        html += QLatin1Char(' ') + privacy;
    html += QStringLiteral("<br><br>") + linkHtml(makerHomeUrl(), makerHomeUrl()) + QStringLiteral("</p>");
    return html;
}
