// An X display of a test's own (Xvfb), so that real input reaches the program under test alone.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zvtest {

// An X display of the test's own, so that real input reaches the program alone.
class PrivateDisplay
{
public:
    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x900x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 10000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    // Runs xdotool on this display; its standard output.
    QString xdotool(const QStringList &args, bool *ok = nullptr) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), args);
        const bool done = tool.waitForFinished(15000) && tool.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }
    QString name;

private:
    QProcess m_server;
};

}   // namespace zvtest
