#pragma once
// What the command-routine tests share: a host that records the log lines,
// a command session over a link, a simulated frame terminal on TCP and a face
// terminal (the scripted SDK) each behind the program's link, and a scratch
// program folder with the template folders.

#include "Commands.h"
#include "FaceSdk.h"
#include "Language.h"
#include "LinkRig.h"
#include "Operation.h"
#include "SimFace.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace testing {

class RecordingHost : public quorvel::OperationHost {
public:
    void logLine(const QString& line) override
    {
        std::lock_guard<std::mutex> l(m);
        lines << line;
    }
    void statusText(const QString& text) override
    {
        std::lock_guard<std::mutex> l(m);
        status = text;
    }
    void progress(int position, int maximum) override
    {
        std::function<void(int, int)> hook;
        {
            std::lock_guard<std::mutex> l(m);
            lastProgress = {position, maximum};
            hook = onProgress;
        }
        if (hook)
            hook(position, maximum);
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> l(m);
        QStringList out;
        out.swap(lines);
        return out;
    }
    std::mutex m;
    QStringList lines;
    QString status;
    QPair<int, int> lastProgress;
    // Runs on every progress report, on the reporting thread (a test's stop button).
    std::function<void(int position, int maximum)> onProgress;
};

// Bytes as upper-case hexadecimal pairs with blanks, and back.
inline QByteArray Hex(QByteArrayView b)
{
    return b.toByteArray().toHex(' ').toUpper();
}

inline QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A command session on a link, at a fixed clock, reporting into a recording host.
struct SessionRig {
    RecordingHost host;
    std::atomic_bool stop{false};
    QDateTime now;
    quorvel::Language lang;
    std::unique_ptr<quorvel::OperationContext> ctx;
    std::unique_ptr<quorvel::CommandSession> s;

    explicit SessionRig(QDateTime at) : now(std::move(at)) {}
    void openSession(quorvel::TerminalLink& link)
    {
        ctx = std::make_unique<quorvel::OperationContext>(link, host, stop, [this] { return now; });
        s = std::make_unique<quorvel::CommandSession>(*ctx, lang);
    }
};

// A simulated terminal on TCP with the program's link open to it.
struct TcpRig : SessionRig {
    LinkRig link;

    using SessionRig::SessionRig;
    bool setUp(quint32 machine)
    {
        if (!link.setUp(QStringLiteral("tcp"), machine))
            return false;
        openSession(link.link);
        return link.link.OpenLink();
    }
    sim::Terminal& terminal() { return link.sim.terminal(); }
    quorvel::TMachineInfo& machine() { return link.link.CurMachine; }
    int heard() { return terminal().requestCount(); }
    // Bytes 5 to the CRC of the last request: command, length, data, in hexadecimal.
    QByteArray lastWire()
    {
        const auto r = terminal().requests();
        return r.isEmpty() ? QByteArray()
                           : QByteArrayView(r.last().raw).sliced(5, r.last().raw.size() - 7).toByteArray().toHex(' ').toUpper();
    }
    QByteArray lastFrame()
    {
        const auto r = terminal().requests();
        return r.isEmpty() ? QByteArray() : r.last().raw;
    }
};

// The terminal most routine tests talk to: machine 0x01020304, named
// "3[Gate]" in the log, at 2024-03-09 08:05:07.
inline constexpr quint32 kGateMachine = 0x01020304;
inline const QString kGateCaption = QStringLiteral("3[Gate]");

struct GateRig : TcpRig {
    GateRig() : TcpRig(QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7))) {}
    bool setUp() { return TcpRig::setUp(kGateMachine); }
    // The log line of the gate with this text.
    static QString line(const QString& text) { return QStringLiteral("[2024-03-09 08:05:07]") + kGateCaption + text; }
};

// The scripted face terminal behind the program's link.
struct FaceRig : SessionRig {
    sim::ScriptedFaceSdk sdk;
    quorvel::FaceControl face{&sdk, Ms(400)};
    quorvel::TerminalLink link{FastLinks()};

    using SessionRig::SessionRig;
    bool setUp()
    {
        link.setFaceControl(&face);
        link.CurMachine.DeviceType = 1;
        link.CurMachine.IPaddress = QStringLiteral("192.168.0.30");
        openSession(link);
        return face.Initialize() && link.OpenLink();
    }
    // The methods called after the connection, in order.
    QStringList methods() const
    {
        QStringList out;
        for (const auto& c : sdk.calls()) {
            if (c.method != QLatin1String("Initialize") && c.method != QLatin1String("ConnectDevice"))
                out << c.method;
        }
        return out;
    }
};

// n bytes of a fixed pattern that differs by seed.
inline QByteArray Pattern(qsizetype n, int seed = 1)
{
    QByteArray b(n, char(0));
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

// Bytes as the face SDK carries them.
inline QString Base64Text(const QByteArray& b)
{
    return QString::fromLatin1(b.toBase64());
}

// A scratch program folder with its Template and TemplatePhoto folders.
struct ProgramFolder {
    QTemporaryDir dir;
    QString path;  // with a trailing "/"

    ProgramFolder() : path(dir.path() + QStringLiteral("/"))
    {
        QDir().mkpath(path + QStringLiteral("Template"));
        QDir().mkpath(path + QStringLiteral("TemplatePhoto"));
    }
    // A file's bytes, by its path in the folder; "<missing>" when there is none.
    QByteArray file(const QString& rel) const
    {
        QFile f(path + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool put(const QString& rel, const QByteArray& bytes) const
    {
        QFile f(path + rel);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QStringList files(const QString& folder) const { return QDir(path + folder).entryList(QDir::Files, QDir::Name); }
};

}  // namespace testing
