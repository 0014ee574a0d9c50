// A main window like the program's, with the console in its middle and the status labels the
// console writes its texts into.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "console/orbelvideo.h"

namespace zvtest {

// A main window like the program's: a status bar whose first labels are statusSection1 and
// statusSection2 (inside a container, so that the lookup must search recursively).
class StatusMainWindow : public QMainWindow
{
public:
    StatusMainWindow()
    {
        auto *bar = new QStatusBar(this);
        setStatusBar(bar);
        auto *box = new QWidget(bar);
        section1 = new QLabel(QStringLiteral("..."), box);
        section1->setObjectName(QStringLiteral("statusSection1"));
        section2 = new QLabel(QStringLiteral("Mouse: N/A"), box);
        section2->setObjectName(QStringLiteral("statusSection2"));
        bar->addWidget(box);
        console = new OrbelVideo(this);
        setCentralWidget(console);
    }

    OrbelVideo *console = nullptr;
    QLabel *section1 = nullptr;
    QLabel *section2 = nullptr;
};

}   // namespace zvtest
