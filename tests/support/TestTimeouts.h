#pragma once
// Time-outs of the protocol tests, short so the suite runs quickly; a slow CI
// machine scales them all with QUORVEL_TEST_TIMEOUT_SCALE (a whole number).

#include "SimTerminal.h"
#include "TerminalLink.h"

#include <QStringList>
#include <QtGlobal>

namespace testing {

inline int Scale()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("QUORVEL_TEST_TIMEOUT_SCALE", &ok);
    return ok && s > 0 ? s : 1;
}

inline int Ms(int base)
{
    return base * Scale();
}

// Link settings for tests: a reply time-out of 300 ms, a probe of 200 ms.
inline quorvel::LinkSettings FastLinks()
{
    quorvel::LinkSettings s;
    s.connectTimeoutMs = Ms(1000);
    s.tcpReadTimeoutMs = Ms(300);
    s.serialSilenceMs = Ms(300);
    s.probeSilenceMs = Ms(200);
    s.delayTimeMs = 0;
    s.usbTimeoutMs = Ms(300);
    return s;
}

// COM numbers that stand for the given device paths (pseudo-terminals, which
// the system's port list does not show).
class FixedPorts : public quorvel::SerialPortDirectory {
public:
    explicit FixedPorts(QStringList paths = {}) : paths_(std::move(paths)) {}
    QStringList devices() const override { return paths_; }
    QStringList paths_;
};

}  // namespace testing
