/*
 * Opens, uses and closes the connection to the current machine, whatever its link mode. OpenLink
 * picks a transport from the mode, or the SDK for a face terminal, SendCommand runs one exchange
 * over the transport, and CloseLink releases whichever was opened. The busy flag is claimed on
 * opening and held until CloseLink or ClearLinkBusy, so opens do not overlap. Failures are
 * recorded through fail() and reported as false, and exceptions from opening, exchanging and
 * closing are caught here.
 */
#include "TerminalLink.h"

#include "DeviceNames.h"
#include "Exchange.h"
#include "SerialTransport.h"
#include "TcpTransport.h"

#include <QSerialPortInfo>

#include <climits>

namespace quorvel {

namespace {

constexpr qint32 kProbeBaud = 57600;
constexpr qint32 kRs485Baud = 9600;
constexpr qsizetype kProbeReplyLength = 17;
// Larger than the expected reply, so one read can already show that too many bytes came.
constexpr qsizetype kProbeReadChunk = 19;

// Multiplies in 64 bits and caps the result: 3000000 seconds would be 3000000000 ms, which does
// not fit an int and becomes INT_MAX.
int SecondsToMs(quint32 seconds)
{
    const quint64 ms = quint64(seconds) * 1000u;
    return ms > quint64(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// Connect, probe and USB time-outs are not taken from the program settings and keep their
// defaults.
LinkSettings LinkSettings::From(const ProgramSettings& s)
{
    LinkSettings l;
    l.netPort = s.BaseSet.NETPort;
    l.tcpReadTimeoutMs = SecondsToMs(s.BaseSet.NET_RespTimeout);
    l.inboundReplyTimeoutMs = l.tcpReadTimeoutMs;
    l.serialSilenceMs = SecondsToMs(s.BaseSet.COM_RespTimeout);
    l.delayTimeMs = s.DelayTime;
    // High byte first: 0x1234 becomes 0x12, 0x34.
    l.usbSignature = {static_cast<std::uint8_t>(s.UsbSignature >> 8), static_cast<std::uint8_t>(s.UsbSignature)};
    return l.checked();
}

// A port outside 1 to 65535 falls back to the default, while time-outs are raised to at least 1
// ms. The delay may be 0, which means no wait. The port range also makes the later cast to quint16
// lossless.
LinkSettings LinkSettings::checked() const
{
    LinkSettings l = *this;
    if (l.netPort < 1 || l.netPort > 65535)
        l.netPort = LinkSettings().netPort;
    l.connectTimeoutMs = qMax(1, l.connectTimeoutMs);
    l.tcpReadTimeoutMs = qMax(1, l.tcpReadTimeoutMs);
    l.inboundReplyTimeoutMs = qMax(1, l.inboundReplyTimeoutMs);
    l.serialSilenceMs = qMax(1, l.serialSilenceMs);
    l.probeSilenceMs = qMax(1, l.probeSilenceMs);
    l.delayTimeMs = qMax(0, l.delayTimeMs);
    l.usbTimeoutMs = qMax(1, l.usbTimeoutMs);
    return l;
}

QStringList SystemSerialPorts::devices() const
{
    QStringList names;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        names << p.systemLocation();
    // Port numbers are positions in this list, so the order must not depend on how the system
    // enumerates the ports.
    SortDeviceNames(names);
    return names;
}

TerminalLink::TerminalLink(LinkSettings settings) : settings_(settings.checked()) {}

TerminalLink::~TerminalLink()
{
    CloseLink();
}

// Takes effect at the next open; a TCP transport already in use keeps the value it was built with.
void TerminalLink::setTcpReadTimeoutMs(int ms)
{
    settings_.tcpReadTimeoutMs = qMax(1, ms);
}

// The directory is not owned and must outlive its use here. Null goes back to the system's own
// ports.
void TerminalLink::setSerialPorts(SerialPortDirectory* ports)
{
    ports_ = ports;
}

void TerminalLink::setUsbBackend(UsbDriveBackend* backend)
{
    usb_ = backend;
}

// Frees the flag alone and leaves the transport as it is, unlike CloseLink.
void TerminalLink::ClearLinkBusy()
{
    busy_ = false;
}

// Always returns false, so callers can write "step || fail(error)" and get both the result and the
// recorded error.
bool TerminalLink::fail(LinkError e)
{
    error_ = e;
    return false;
}

QString TerminalLink::ComPortDevice(int port) const
{
    QStringList list;
    if (ports_) {
        list = ports_->devices();
    } else {
        list = SystemSerialPorts().devices();
    }
    // Ports count from 1: port 1 is the first entry, and 0 or a number past the end gives an empty
    // name.
    return port >= 1 && port <= list.size() ? list[port - 1] : QString();
}

bool TerminalLink::openSerial(int port, qint32 baud, int delayBeforeMs)
{
    const QString device = ComPortDevice(port);
    if (device.isEmpty())
        return fail(LinkError::NoPort);
    auto t = std::make_unique<SerialTransport>(device, baud, settings_.serialSilenceMs, delayBeforeMs);
    if (!t->open())
        return fail(LinkError::OpenFailed);
    // Stored only once open, so a failed attempt never leaves an unusable transport behind.
    transport_ = std::move(t);
    return true;
}

bool TerminalLink::OpenLink()
{
    // Returns before anything is changed except the error, so the link already in use stays
    // intact.
    if (busy_)
        return fail(LinkError::Busy);
    busy_ = true;
    error_ = LinkError::None;
    bool ok = false;
    try {
        TMachineInfo& m = CurMachine;
        if (m.DeviceType == 1) {
            // Face terminals are driven through their SDK, not by frames.
            if (!face_ || !face_->available()) {
                ok = fail(LinkError::NotAvailable);
            } else {
                ok = face_->Connect(m.IPaddress, m.CommPort, m.CommPWD) || fail(LinkError::ConnectFailed);
                // Remembers that the SDK holds the connection, since no transport is created on
                // this path for CloseLink to find.
                faceOpen_ = ok;
            }
        } else {
            switch (m.Linkmode) {
            case LinkSerialProbe: {
                const int port = ScanComPorts();
                if (port == 0) {
                    ok = fail(LinkError::NoPort);
                    break;
                }
                // The port found by the scan is kept as text in the address field, in the same
                // form the fixed serial mode reads.
                m.IPaddress = QString::number(port);
                ok = openSerial(port, kProbeBaud, 0);
                break;
            }
            case LinkTcp: {
                auto t = std::make_unique<TcpTransport>(m.IPaddress, static_cast<quint16>(settings_.netPort),
                                                        settings_.connectTimeoutMs, settings_.tcpReadTimeoutMs);
                ok = t->open() || fail(LinkError::ConnectFailed);
                if (ok)
                    transport_ = std::move(t);
                // Set on failure too, so a flag left from an earlier TCP open is cleared; the
                // serial and USB modes set it below on success only.
                m.LinkOpen = ok;
                break;
            }
            case LinkSerialFixed: {
                bool isNumber = false;
                // The address field holds a port number here, so " 3 " means the third port and
                // text that is no number gives NoPort.
                const int port = m.IPaddress.trimmed().toInt(&isNumber);
                ok = isNumber ? openSerial(port, kRs485Baud, settings_.delayTimeMs) : fail(LinkError::NoPort);
                break;
            }
            case LinkUsb: {
                // The system backend is made on first need and kept as a member, because the
                // transport works through a reference to it.
                if (!usb_ && !systemUsb_)
                    systemUsb_ = std::make_unique<SgIoBackend>();
                auto t = std::make_unique<UsbTransport>(usb_ ? *usb_ : *systemUsb_, settings_.usbSignature,
                                                        settings_.usbTimeoutMs);
                ok = t->open() || fail(t->openError());
                if (ok)
                    transport_ = std::move(t);
                break;
            }
            case LinkInbound: {
                // Asks for a connection the terminal itself has made, matched by client ID.
                // Without an inbound source the result is null and ends as NoTerminal.
                std::unique_ptr<Transport> t =
                    inbound_ ? inbound_->take(m.ClientID, settings_.inboundReplyTimeoutMs) : nullptr;
                ok = t != nullptr || fail(LinkError::NoTerminal);
                if (ok)
                    transport_ = std::move(t);
                break;
            }
            default:
                ok = fail(LinkError::NotAvailable);
                break;
            }
            if (ok && (m.Linkmode == LinkSerialProbe || m.Linkmode == LinkSerialFixed || m.Linkmode == LinkUsb))
                m.LinkOpen = true;
        }
    } catch (...) {
        ok = fail(LinkError::OpenFailed);
    }
    if (!ok) {
        // A failed open must not lock out every later one.
        transport_.reset();
        busy_ = false;
    }
    return ok;
}

// May be called with nothing open, as the destructor does. The face flag is cleared before the SDK
// call, so a throwing Disconnect is not repeated by a later close.
void TerminalLink::CloseLink()
{
    busy_ = false;
    if (faceOpen_) {
        faceOpen_ = false;
        try {
            face_->Disconnect();
        } catch (...) {
        }
    }
    if (!transport_)
        return;
    try {
        // An exception here is swallowed so that the transport is still destroyed below.
        transport_->close();
    } catch (...) {
    }
    transport_.reset();
}

// On failure the reply is empty and the error holds the reason, so a partial or damaged frame
// never reaches the caller. The link stays open either way.
bool TerminalLink::SendCommand(QByteArrayView frame, QByteArray& reply, qsizetype replyCapacity)
{
    reply.clear();
    if (!transport_)
        return fail(LinkError::NotOpen);
    LinkError e;
    try {
        e = RunExchange(*transport_, frame, replyCapacity, reply, log_);
    } catch (...) {
        e = LinkError::ReadFailed;
    }
    if (e != LinkError::None) {
        reply.clear();
        return fail(e);
    }
    error_ = LinkError::None;
    return true;
}

int TerminalLink::ScanComPorts()
{
    const QStringList list = ports_ ? ports_->devices() : SystemSerialPorts().devices();
    // Goes from the highest number down, so with three ports the order is 3, 2, 1 and the first
    // that answers wins. 0 means none did.
    for (int port = static_cast<int>(list.size()); port >= 1; --port) {
        if (ProbeComPort(port))
            return port;
    }
    return 0;
}

bool TerminalLink::ProbeComPort(int port)
{
    const QString device = ComPortDevice(port);
    if (device.isEmpty())
        return false;
    // A local transport, closed by its destructor on every return, which leaves the port free for
    // the real open after a scan.
    SerialTransport t(device, kProbeBaud, settings_.probeSilenceMs, 0);
    if (!t.open())
        return false;
    if (!t.write(BuildRequest(CurMachine.ClientID, kIdentifyCommand)))
        return false;
    QByteArray got;
    char buf[kProbeReadChunk];
    // A reply may come in several reads, so bytes are gathered until exactly 17 are held: 8 and
    // then 9 pass, 8 and then 10 fail.
    for (;;) {
        const qsizetype n = t.read(buf, kProbeReadChunk, settings_.probeSilenceMs);
        if (n <= 0)
            return false;  // silence, or the port failed
        got.append(buf, n);
        // Accepts on length and reply code alone; the code must be the identify command plus the
        // reply flag.
        if (got.size() == kProbeReplyLength)
            return static_cast<quint8>(got[kReplyCodeOffset]) == kIdentifyCommand + kReplyFlag;
        if (got.size() > kProbeReplyLength)
            return false;
    }
}

}  // namespace quorvel
