/*
 * Checks the style sheets and icons built into the program as Qt resources, and the functions that
 * load the sheets. Two lists of names feed the data tables: each sheet is compared with its source
 * file and then applied to real widgets, and each icon is decoded and its shape checked. The other
 * tests cover unreadable and empty files and the colour a checked box is really painted in. A new
 * sheet or icon is tested only once its name is in these lists.
 */
#include "console/getqssstring.h"
#include "zv_test_main.h"

#include <QtTest>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The program links zv_shell_units and calls no resource initialisation; neither does this test.
class TestQss : public QObject
{
    Q_OBJECT

    static QStringList sheets()
    {
        // The names are relative to res/qss, which has the same layout in the source tree and in
        // the resources.
        return {"checkbox.css", "orbelvideo.css", "device.css",         "mainwindow.css",      "customtitlebar.css",
                "logmng.css",   "tools.css",      "message_widget.css", "custommessagebox.css"};
    }

    static QStringList icons()
    {
        // The names are relative to :/images/ and include the subdirectory where there is one.
        return {"kvm.png",
                "add_24dp_5F6368.png",
                "refresh_24dp_5F6368.png",
                "delete.png",
                "dot_green.png",
                "dot_gray.png",
                "usb.png",
                "transparent.png",
                "devices_other_24dp_5F6368.png",
                "home_repair_service_24dp_5F6368.png",
                "home_24dp_5F6368.png",
                "email_24dp_5F6368.png",
                "notifications_24dp_5F6368.png",
                "diversity_3_24dp_5F6368.png",
                "help_24dp_5F6368.png",
                "menu_24dp_5F6368_FILL0_wght400_GRAD0_opsz24.png",
                "keyboard_double_arrow_down_96dp_75FB4C_FILL0_wght400_GRAD0_opsz48.png",
                "menu/info.png",
                "menu/video-device.png",
                "tool/log.png",
                "device/arrow_left.png",
                "device/arrow_right.png",
                "device/cable.png",
                "device/keyboard.png",
                "device/mouse.png",
                "device/usb-t.png",
                "device/usb-b.png",
                "device/videocam.png",
                "device/photo_camera.png",
                "device/settings.png",
                "device/info.png",
                "device/multi-window.png",
                "device/fullscreen.png",
                "device/cancel.png"};
    }

private slots:
    void sheetComesBackUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : sheets())
            QTest::newRow(qPrintable(name)) << name;
    }

    void sheetComesBackUnchanged()
    {
        QFETCH(QString, name);
        QFile source(QStringLiteral(ZV_SOURCE_DIR "/res/qss/") + name);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString text = getQssString(QStringLiteral(":/res/qss/") + name);
        // Checked before the comparison, since an empty source file would otherwise match the
        // empty text of a failed load.
        QVERIFY(!text.isEmpty());
        QCOMPARE(text, QString::fromUtf8(source.readAll()));
    }

    // The Chinese text comes out right only if the bytes are decoded as UTF-8. The second check
    // ties the shortcut function to the same sheet.
    void checkboxSheetKeepsItsChineseComment()
    {
        QVERIFY(getCheckboxQssString().startsWith(QStringLiteral("/* 复选框")));
        QCOMPARE(getCheckboxQssString(), getQssString(QStringLiteral(":/res/qss/checkbox.css")));
    }

    void unreadablePathGivesEmptyTextAndLogLine()
    {
        // ignoreMessage() also demands the message: the test fails if the line is never logged. It
        // has to come before the call that logs it.
        QTest::ignoreMessage(QtDebugMsg, "读取样式表失败 :/res/qss/missing.css");
        QCOMPARE(getQssString(QStringLiteral(":/res/qss/missing.css")), QString());

        // A directory exists but can't be read as a file, so it has to give the same result as a
        // missing path.
        QTemporaryDir dir;
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("读取样式表失败 ") + dir.path()));
        QCOMPARE(getQssString(dir.path()), QString());
    }

    void emptyFileGivesEmptyText()
    {
        QTemporaryFile empty;
        // QTemporaryFile creates the file and gives it a name on open(), so fileName() is of use
        // only after this.
        QVERIFY(empty.open());
        const QString text = getQssString(empty.fileName());
        QVERIFY(text.isEmpty());
    }

    void sheetParsesWithoutWarnings_data() { sheetComesBackUnchanged_data(); }

    void sheetParsesWithoutWarnings()
    {
        QFETCH(QString, name);
        // Qt only warns about a sheet it can't parse and carries on without it, so the warning has
        // to be made a failure before the sheet is set.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Could not parse")));
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        // The layout hands these widgets to the page, which deletes them when it goes out of
        // scope.
        for (QWidget *child : std::initializer_list<QWidget *>{new QPushButton(QStringLiteral("b")), new QToolButton,
                                                               new QCheckBox(QStringLiteral("c")), new QLineEdit,
                                                               new QTableWidget(2, 2)})
            layout->addWidget(child);
        // The two sheets are joined into one text and have to parse together, so a block left open
        // in the first would spoil the second as well.
        page.setStyleSheet(getQssString(QStringLiteral(":/res/qss/") + name) + getCheckboxQssString());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Painting the page makes the style use the rules for drawing too, while warnings still
        // count as failures.
        page.grab();
    }

    void iconExists_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString &name : icons())
            QTest::newRow(qPrintable(name)) << QStringLiteral(":/images/") + name;
    }

    // A missing file and one that can't be decoded both give a null image. The icon also has to be
    // square, at least 16 px wide and have an alpha channel, and QIcon has to make a 24 px pixmap
    // from it.
    void iconExists()
    {
        QFETCH(QString, path);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.width() >= 16);
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(QIcon(path).pixmap(24, 24).isNull(), false);
    }

    void checkedBoxIsGreen()
    {
        QCheckBox box(QStringLiteral("多机同显"));
        box.setStyleSheet(getCheckboxQssString());
        box.setChecked(true);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QStyleOptionButton option;
        option.initFrom(&box);
        // The box is passed along so that the style takes the sheet's indicator rules into account
        // when it places the rectangle.
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QImage picture = box.grab().toImage();
        // The rectangle is in widget coordinates and the picture in device pixels, which agree at
        // a pixel ratio of 1. The expected colour is #4CAF50.
        QCOMPARE(picture.pixelColor(indicator.center()), QColor(0x4c, 0xaf, 0x50));
    }
};

ZV_TEST_MAIN(TestQss)
#include "tst_qss.moc"
