#pragma once
// quorvel_sim started as a process, the way a person starts it by hand: it
// prints where it answers, and the test reads the port from that line. The
// process ends with the object.

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace testing {

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts exe with args (add "--tcp 0" for a free port) and waits for the
    // line "tcp 127.0.0.1:PORT". False when it ends or says nothing in time.
    bool start(const QString& exe, const QStringList& args, int timeoutMs = 10000)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(exe, args);
        if (!process.waitForStarted(timeoutMs))
            return false;
        static const QRegularExpression tcpLine(QStringLiteral("^tcp 127\\.0\\.0\\.1:(\\d+)$"), QRegularExpression::MultilineOption);
        while (process.waitForReadyRead(timeoutMs)) {
            output += QString::fromUtf8(process.readAllStandardOutput());
            const QRegularExpressionMatch m = tcpLine.match(output);
            if (m.hasMatch()) {
                port = m.captured(1).toUShort();
                return port != 0;
            }
        }
        output += QString::fromUtf8(process.readAllStandardOutput());
        return false;
    }

    QProcess process;
    QString output;  // what it printed on standard output
    quint16 port = 0;
};

}  // namespace testing
