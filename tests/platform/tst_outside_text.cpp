// Names the program does not own in labels and menus: plain text, a long one cut in the middle
// with the whole name in the tooltip, and the window that shows it within the screen.
#include "platform/gui/outside_text.h"
#include "zv_test_main.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Whether shown is name, or name cut in the middle: a start of it, "…", an end of it.
bool isNameOrElided(const QString &shown, const QString &name)
{
    if (shown == name)
        return true;
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    return cut > 0 && shown.size() < name.size() && name.startsWith(shown.left(cut))
        && name.endsWith(shown.mid(cut + 1)) && !shown.mid(cut + 1).isEmpty();
}

QString toolTipShown(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// The text a menu entry shows: "&&" is "&", a lone "&" marks a shortcut and is not shown.
QString menuTextShown(const QString &text, bool *hasShortcut)
{
    QString shown;
    *hasShortcut = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            *hasShortcut = *hasShortcut || text.at(i + 1) != QLatin1Char('&');
            ++i;
        }
        shown += text.at(i);
    }
    return shown;
}

int screenWidth()
{
    return QGuiApplication::primaryScreen()->availableGeometry().width();
}

}   // namespace

class TstOutsideText : public QObject
{
    Q_OBJECT

    static void names()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("plain") << "ttyACM0" << false;
        QTest::newRow("markup") << "/dev/serial/by-id/<b>ttyZV" << false;
        QTest::newRow("ampersand and link") << "USB Cam & <a href=\"x\">y</a>" << false;
        QTest::newRow("300 characters") << QString(300, QLatin1Char('n')) << true;
        QTest::newRow("300 with markup and ampersands")
            << QStringLiteral("<b>A&B</b> ").repeated(27) + QStringLiteral("end") << true;
    }

private slots:

    void label()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(&window);
        layout->addWidget(label);
        setPlainName(label, name);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY2(isNameOrElided(label->text(), name), qPrintable(label->text()));
        QCOMPARE(label->text() != name, cut);
        QCOMPARE(toolTipShown(label->toolTip()), cut ? name : QString());
        QVERIFY(window.sizeHint().width() <= screenWidth());
        QVERIFY(window.width() <= screenWidth());
    }

    void menu()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        QMenu menu;
        menu.setToolTipsVisible(true);
        QAction *entry = menu.addAction(menuEntryText(name, menu.fontMetrics()));
        entry->setToolTip(plainToolTip(name));
        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));

        bool hasShortcut = true;
        const QString shown = menuTextShown(entry->text(), &hasShortcut);
        QVERIFY(!hasShortcut);
        QVERIFY2(isNameOrElided(shown, name), qPrintable(shown));
        QCOMPARE(shown != name, cut);
        QCOMPARE(toolTipShown(entry->toolTip()), name);
        QVERIFY(menu.sizeHint().width() <= screenWidth());
        menu.hide();
    }
    void label_data() { names(); }
    void menu_data() { names(); }
};

ZV_TEST_MAIN(TstOutsideText)
#include "tst_outside_text.moc"
