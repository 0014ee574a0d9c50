/*
 * Passes whenever it builds and runs, as its only check is constant.
 */
#include <QtTest>
class TstPlaceholder : public QObject { Q_OBJECT
private slots:
    void builds() { QVERIFY(true); }
};
QTEST_GUILESS_MAIN(TstPlaceholder)
#include "tst_placeholder.moc"
