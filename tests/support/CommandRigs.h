#pragma once
// What the command-routine tests share: a host that records the log lines,
// and a face terminal (the scripted SDK) behind a link and a command session.

#include "Commands.h"
#include "FaceSdk.h"
#include "Language.h"
#include "Operation.h"
#include "SimFace.h"
#include "TestTimeouts.h"

#include <QStringList>

#include <atomic>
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
    void statusText(const QString&) override {}
    void progress(int, int) override {}
    QStringList take()
    {
        std::lock_guard<std::mutex> l(m);
        QStringList out;
        out.swap(lines);
        return out;
    }
    std::mutex m;
    QStringList lines;
};

struct FaceRig {
    sim::ScriptedFaceSdk sdk;
    quorvel::FaceControl face{&sdk, Ms(400)};
    quorvel::TerminalLink link{FastLinks()};
    RecordingHost host;
    std::atomic_bool stop{false};
    QDateTime now;
    quorvel::Language lang;
    std::unique_ptr<quorvel::OperationContext> ctx;
    std::unique_ptr<quorvel::CommandSession> s;

    explicit FaceRig(QDateTime at) : now(std::move(at)) {}

    bool setUp()
    {
        link.setFaceControl(&face);
        link.CurMachine.DeviceType = 1;
        link.CurMachine.IPaddress = QStringLiteral("192.168.0.30");
        ctx = std::make_unique<quorvel::OperationContext>(link, host, stop, [this] { return now; });
        s = std::make_unique<quorvel::CommandSession>(*ctx, lang);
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

}  // namespace testing
