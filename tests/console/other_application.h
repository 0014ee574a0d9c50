#pragma once
// Another X client with a window of its own, to take the activation away from the program.

#include <QProcess>
#include <QString>
#include <QStringList>

class OtherApplication
{
public:
    // geometry: an X geometry such as "300x120+1400+800".
    bool start(const QString &geometry)
    {
        m_process.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), geometry, QStringLiteral("other")});
        if (!m_process.waitForStarted(5000))
            return false;
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"),
                      QStringLiteral("Xmessage")});
        if (!search.waitForFinished(10000))
            return false;
        windowId = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
        return !windowId.isEmpty();
    }
    ~OtherApplication()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString windowId;

private:
    QProcess m_process;
};
