// Records every modal box the program runs (through runModalBox) and answers it at once.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTest>

#include "platform/gui/modalbox.h"

namespace zvtest {

struct RecordedBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    qint64 atMs = 0;   // on the recorder's clock
};

class BoxRecorder
{
public:
    BoxRecorder()
    {
        clock.start();
        setModalBoxRunner([this](QMessageBox &box) {
            boxes << RecordedBox{box.icon(), box.windowTitle(), box.text(), clock.elapsed()};
        });
    }
    ~BoxRecorder() { setModalBoxRunner({}); }

    bool waitFor(int count, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return boxes.size() >= count; }, ms);
    }
    QList<QString> texts() const
    {
        QList<QString> list;
        for (const RecordedBox &b : boxes)
            list << b.text;
        return list;
    }

    QElapsedTimer clock;
    QList<RecordedBox> boxes;
};

}   // namespace zvtest
