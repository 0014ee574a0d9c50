// The message panel offscreen: its form, row heights from the laid-out text, relayout on resize,
// clearing, and a link that reaches the system's URL handler.
#include "app/messagewidget.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QDesktopServices>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>

#include <memory>

// Stands in for the system's URL handler and records what it is given. QDesktopServices finds
// open() by its name at run time, so it has to stay an invokable slot that takes one QUrl.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestMessageWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageWidget> m_panel;
    // Belongs to the test object and not to the panel, so it outlives the panels that init()
    // replaces. init() empties its list, so a test sees just its own links.
    UrlSink m_urls;

    QTableWidget *table() const { return m_panel->findChild<QTableWidget *>(QStringLiteral("msgTableWidget")); }
    // Null when the row has no widget in column 1 or one of another type. The tests dereference
    // the result unchecked, so a message has to be appended first.
    QTextBrowser *browser(int row) const { return qobject_cast<QTextBrowser *>(table()->cellWidget(row, 1)); }

    // Sixty short words with a space after each, so the text can wrap at many widths and a
    // narrower column gives more lines.
    static QString longText()
    {
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        return text;
    }

private slots:
    void initTestCase()
    {
        // These registrations hold for the whole process, so links of these schemes land in m_urls
        // instead of starting a browser.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        // Each test gets a new panel, shown and exposed before use, because row heights depend on
        // the width the layout has really given the columns.
        m_panel = std::make_unique<MessageWidget>();
        m_panel->resize(958, 656);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_urls.urls.clear();
    }

    void cleanup() { m_panel.reset(); }

    void formAndTable()
    {
        QCOMPARE(m_panel->objectName(), QStringLiteral("messageWidget"));
        QCOMPARE(table()->columnCount(), 2);
        QCOMPARE(table()->horizontalHeaderItem(0)->text(), QStringLiteral("时间"));
        QCOMPARE(table()->horizontalHeaderItem(1)->text(), QStringLiteral("内容"));
        QVERIFY(table()->alternatingRowColors());
        QVERIFY(!table()->wordWrap());
        QCOMPARE(m_panel->findChild<QPushButton *>(QStringLiteral("clearBtn"))->text(), QStringLiteral("清空消息"));
        QCOMPARE(table()->rowCount(), 0);
    }

    void shortMessageGetsTheFloor()
    {
        m_panel->appendMessage(QStringLiteral("ok"));
        QCOMPARE(table()->rowCount(), 1);
        // The time differs on each run, so just its form is checked: date, time and three digits
        // of milliseconds.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(table()->item(0, 0)->text())
                    .hasMatch());
        QVERIFY(!(table()->item(0, 0)->flags() & Qt::ItemIsEditable));
        // The row is the text height plus 12 px, but at least 44 px, so a text of up to 32 px ends
        // on this floor.
        QCOMPARE(table()->rowHeight(0), 44);
        QCOMPARE(browser(0)->minimumHeight(), 44);
        QCOMPARE(browser(0)->frameShape(), QFrame::NoFrame);
        QVERIFY(browser(0)->openExternalLinks());
        QCOMPARE(browser(0)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // A picture 92 px high in a document with its 4 px margins: 100 px of text, a 112 px row.
    void hundredPixelTextGivesA112PixelRow()
    {
        QImage picture(10, 92, QImage::Format_RGB32);
        picture.fill(Qt::white);
        m_panel->appendMessage(QStringLiteral("<img src=\"pic\">"));
        browser(0)->document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), picture);
        // The text was first laid out without the picture, which is added later. Marking the whole
        // document dirty makes its layout measure the picture. The resize that follows has to
        // change the width by a pixel, since a resize to the same size sends no event.
        browser(0)->document()->markContentsDirty(0, browser(0)->document()->characterCount());
        m_panel->resize(m_panel->width() - 1, m_panel->height());   // lay the rows out again
        QTRY_COMPARE(table()->rowHeight(0), 112);
        QCOMPARE(browser(0)->minimumHeight(), 112);
    }

    void narrowingGrowsTheRow()
    {
        m_panel->appendMessage(longText());
        const int wide = table()->rowHeight(0);
        m_panel->resize(500, 656);
        QTRY_VERIFY2(table()->rowHeight(0) > wide,
                     qPrintable(QStringLiteral("%1 -> %2").arg(wide).arg(table()->rowHeight(0))));
        // The browser's minimum height has to follow the row, not keep the value it got when the
        // message was added.
        QCOMPARE(browser(0)->minimumHeight(), table()->rowHeight(0));
    }

    // Never narrower than 120 px when added, 80 px when laid out again: below those widths the row
    // stops growing. (The browser lays its document out at its own width afterwards, so the row
    // height is what shows the width used.) A stretched column keeps its width when the panel gets
    // too narrow, so the test sizes the column by hand.
    void narrowPanelFloors()
    {
        QHeaderView *header = table()->horizontalHeader();
        m_panel->appendMessage(longText());
        // While the last section stretches, the header works out its width itself, and
        // resizeSection() below could not set it.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Interactive);
        const auto rowAt = [&](int row, int column) {
            // The height is read straight after the resize with no event loop in between, so the
            // panel has to lay the row out within this call.
            header->resizeSection(1, column);
            return table()->rowHeight(row);
        };
        // The text gets the column's width less 8 px, at least 80: 88 gives 80, while 50 and 10
        // would give 42 and 2 and are raised to 80. All three rows are equally high; 300 gives 292
        // and fewer lines.
        const int at88 = rowAt(0, 88);
        QCOMPARE(rowAt(0, 50), at88);
        QCOMPARE(rowAt(0, 10), at88);
        QVERIFY(rowAt(0, 300) < at88);

        m_panel->resize(120, 300);
        // Adding a message takes the scroll bar, the first column and 4 px off the viewport's
        // width. Below 124 px the rest is under 120 whatever the first two measure, so the floor
        // applies.
        QTRY_VERIFY(table()->viewport()->width() < 124);
        m_panel->appendMessage(longText());
        const int added = table()->rowHeight(1);
        // 128 less 8 is 120, the floor used on adding, so the heights match. 100 less 8 is 92,
        // which wraps into more lines: the smaller floor of 80 applies here.
        QCOMPARE(rowAt(1, 128), added);   // laid out again at 120
        QVERIFY(rowAt(1, 100) > added);
    }

    void clearLeavesNoRowAndNoBrowser()
    {
        // Clearing an empty table has to be harmless too.
        QTest::mouseClick(m_panel->findChild<QPushButton *>(QStringLiteral("clearBtn")), Qt::LeftButton);
        QCOMPARE(table()->rowCount(), 0);
        m_panel->appendMessage(QStringLiteral("one"));
        m_panel->appendMessage(QStringLiteral("two"));
        QCOMPARE(table()->findChildren<QTextBrowser *>().size(), 2);
        QTest::mouseClick(m_panel->findChild<QPushButton *>(QStringLiteral("clearBtn")), Qt::LeftButton);
        QCOMPARE(table()->rowCount(), 0);
        // The rows go at once, but Qt may delete the cell widgets later from the event loop, so
        // their count is polled.
        QTRY_COMPARE(table()->findChildren<QTextBrowser *>().size(), 0);
        m_panel->appendMessage(QStringLiteral("three"));
        m_panel->clearMessages();
        QCOMPARE(table()->rowCount(), 0);
    }

    void linkClickReachesTheUrlHandler()
    {
        m_panel->appendMessage(QStringLiteral("<a href=\"https://example.test/notes\">release notes</a>"));
        QTextBrowser *text = browser(0);
        QTRY_VERIFY(text->isVisible());
        // The link opens the document, so 10 px right of the first cursor position falls on its
        // first letters. cursorRect() answers in viewport coordinates, which is why the click goes
        // to the viewport.
        const QPoint onLink = text->cursorRect(QTextCursor(text->document())).center() + QPoint(10, 0);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
        // Comparing the whole list also fails if one click opens the link twice.
        QCOMPARE(m_urls.urls, QList<QUrl>({QUrl(QStringLiteral("https://example.test/notes"))}));
    }
};

ZV_TEST_MAIN(TestMessageWidget)
#include "tst_message_widget.moc"
