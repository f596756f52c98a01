#pragma once
// The terminal being served and its link. A link is opened for one terminal at
// a time, used for any number of exchanges and closed again:
//   load CurMachine; OpenLink(); SendCommand() ...; CloseLink();
// Link modes: 0 serial on the port found by probing, 1 TCP, 2 serial (RS-485)
// on a fixed port, 3 USB drive, 4 inbound GPRS connection.
// Blocking: used by the operation thread only.

#include "CommLog.h"
#include "FaceSdk.h"
#include "Frame.h"
#include "LinkError.h"
#include "Settings.h"
#include "Transport.h"
#include "UsbDrive.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

struct TMachineInfo {
    qint32 ClientNumber = 0;
    qint64 ClientID = 0;  // the machine number, bytes 1..4 of every frame
    QString ClientName;
    qint32 Linkmode = 1;
    QString IPaddress;    // 1: the address; 2: the COM number; 0: set to the COM number found
    bool LinkOpen = false;
    bool RecTimeSeconds = false;
    bool UseTemplate1 = false;
    QString ModelName;
    QString FirmwareVersion;
    bool Repaired = false;
    QString SidCaption;   // the machine-number dialog: the selected terminal's caption
    QString SidText;      // and the number read from the terminal, as decimal text
    qint32 DeviceType = 0;  // 1: face terminal
    QString CommPWD;
    qint32 CommPort = 33302;
};

enum LinkMode : qint32 {
    LinkSerialProbe = 0,
    LinkTcp = 1,
    LinkSerialFixed = 2,
    LinkUsb = 3,
    LinkInbound = 4,
};

// Time-outs and ports of the links, as plain values.
struct LinkSettings {
    int netPort = 5010;
    int connectTimeoutMs = 3000;
    int tcpReadTimeoutMs = 5000;     // NET_RespTimeout
    int inboundReplyTimeoutMs = 5000;  // NET_RespTimeout, for inbound terminals (monitoring leaves it)
    int serialSilenceMs = 2000;      // COM_RespTimeout
    int probeSilenceMs = 1000;
    int delayTimeMs = 200;           // before every RS-485 exchange
    int usbTimeoutMs = kUsbTimeoutMs;
    UsbSignature usbSignature = kDefaultUsbSignature;

    static LinkSettings From(const ProgramSettings& s);
    // Time-outs of at least 1 ms, a port in 1..65535, a delay of at least 0.
    LinkSettings checked() const;
};

// The serial devices a COM number can name: COM n is entry n - 1. The order is
// fixed and sorted, so a number keeps naming the same device.
class SerialPortDirectory {
public:
    virtual ~SerialPortDirectory() = default;
    virtual QStringList devices() const = 0;
};

// The machine's serial ports, as QSerialPortInfo lists them.
class SystemSerialPorts : public SerialPortDirectory {
public:
    QStringList devices() const override;
};

// Where mode 4 finds the connection a terminal made to the inbound server.
class InboundLinks {
public:
    virtual ~InboundLinks() = default;
    // The transport of the terminal's connection, or null when it is not
    // connected; its exchanges wait at most replyTimeoutMs for the reply.
    virtual std::unique_ptr<Transport> take(qint64 clientId, int replyTimeoutMs) = 0;
};

class TerminalLink {
public:
    explicit TerminalLink(LinkSettings settings = {});
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    TMachineInfo CurMachine;

    void setSettings(const LinkSettings& s) { settings_ = s.checked(); }
    const LinkSettings& settings() const { return settings_; }
    // The TCP read time-out alone (monitoring passes shorten it).
    void setTcpReadTimeoutMs(int ms);

    // Seams; null restores the default (no log, the system's ports, SG_IO, no inbound server).
    void setCommLog(CommLog* log) { log_ = log; }
    CommLog* commLog() const { return log_; }
    void setSerialPorts(SerialPortDirectory* ports);
    void setUsbBackend(UsbDriveBackend* backend);
    void setInboundLinks(InboundLinks* inbound) { inbound_ = inbound; }
    // Face terminals (DeviceType 1) are opened and closed through it; null: no SDK.
    void setFaceControl(FaceControl* face) { face_ = face; }
    FaceControl* faceControl() const { return face_; }

    bool LinkBusy() const { return busy_; }
    // Callers clear it after reporting a failed open; harmless when already clear.
    void ClearLinkBusy();

    // A failed open leaves nothing open and LinkBusy clear, except when it
    // failed because a link was already open: that one stays as it is.
    bool OpenLink();
    void CloseLink();
    // Sends the request and waits for a checked reply. replyCapacity is the size
    // of the caller's reply buffer: a longer reply fails the exchange.
    bool SendCommand(QByteArrayView frame, QByteArray& reply, qsizetype replyCapacity = kFrameBufferSize);

    // The COM number of the first port, from the last listed to the first, that
    // answers the identify probe; 0 for none.
    int ScanComPorts();
    bool ProbeComPort(int port);
    // The device a COM number names; empty when there is none.
    QString ComPortDevice(int port) const;

    LinkError lastError() const { return error_; }

private:
    bool fail(LinkError e);
    bool openSerial(int port, qint32 baud, int delayBeforeMs);

    LinkSettings settings_;
    CommLog* log_ = nullptr;
    SerialPortDirectory* ports_ = nullptr;
    UsbDriveBackend* usb_ = nullptr;
    InboundLinks* inbound_ = nullptr;
    FaceControl* face_ = nullptr;
    bool faceOpen_ = false;
    std::unique_ptr<SystemSerialPorts> systemPorts_;
    std::unique_ptr<SgIoBackend> systemUsb_;
    std::unique_ptr<Transport> transport_;
    bool busy_ = false;
    LinkError error_ = LinkError::None;
};

}  // namespace quorvel
