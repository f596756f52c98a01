#pragma once
// A terminal attached by USB without a serial driver shows itself as a CD-ROM
// type SCSI device and is driven with three vendor commands: identify (0x87),
// write a frame (0x86), read a frame (0x85). Each command block is
//   op, 0, transfer length (4, big-endian), 0, 2, 0, 0.
// On Linux the commands go through the SG_IO ioctl of /dev/sr* or /dev/sg*
// (type 5); tests put a scripted backend in its place. The kernel passes
// vendor commands only for a process with CAP_SYS_RAWIO (and the device node
// must be open to it): a refusal is told apart from "no terminal".

#include "Transport.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace quorvel {

inline constexpr std::uint8_t kUsbIdentify = 0x87;
inline constexpr std::uint8_t kUsbWrite = 0x86;
inline constexpr std::uint8_t kUsbRead = 0x85;
inline constexpr int kUsbTimeoutMs = 2000;

// The 2 bytes a terminal's drive answers to identify.
using UsbSignature = std::array<std::uint8_t, 2>;
inline constexpr UsbSignature kDefaultUsbSignature = {0x5A, 0xA5};

using UsbTerminalCdb = std::array<std::uint8_t, 10>;
UsbTerminalCdb MakeUsbTerminalCdb(std::uint8_t op, std::uint32_t transferLength);

enum class ScsiDirection { In, Out };

class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // True when the device completed the command and its transfer of len bytes.
    virtual bool command(const UsbTerminalCdb& cdb, ScsiDirection direction, std::uint8_t* data, std::uint32_t len,
                         int timeoutMs) = 0;
    // The last command failed because the system refused it to this process.
    virtual bool refused() const { return false; }
};

class UsbDriveBackend {
public:
    virtual ~UsbDriveBackend() = default;
    // The CD-ROM type drives, in the order the system lists them.
    virtual QStringList ListUsbTerminalDrives() = 0;
    // Opens a listed drive for reading and writing; null when it cannot be opened.
    virtual std::unique_ptr<ScsiDevice> openDrive(const QString& drive) = 0;
    // The last openDrive failed because the system refused access.
    virtual bool openRefused() const { return false; }
};

// SG_IO on the machine's own devices.
class SgIoBackend : public UsbDriveBackend {
public:
    // devRoot and sysRoot are "/dev" and "/sys/class/scsi_generic".
    explicit SgIoBackend(QString devRoot = QStringLiteral("/dev"),
                         QString sysRoot = QStringLiteral("/sys/class/scsi_generic"));
    QStringList ListUsbTerminalDrives() override;
    std::unique_ptr<ScsiDevice> openDrive(const QString& drive) override;
    bool openRefused() const override { return openRefused_; }

private:
    QString devRoot_;
    QString sysRoot_;
    bool openRefused_ = false;
};

bool IdentifyUsbTerminal(ScsiDevice& dev, const UsbSignature& signature, int timeoutMs = kUsbTimeoutMs);
bool UsbWrite(ScsiDevice& dev, QByteArrayView frame, int timeoutMs = kUsbTimeoutMs);
bool UsbRead(ScsiDevice& dev, std::uint8_t* block, std::uint32_t len, int timeoutMs = kUsbTimeoutMs);

// Opens the first listed drive that identifies as a terminal; null for none.
// A drive that opens but does not identify is closed again. refused: no
// terminal was found and the system refused access to a drive.
std::unique_ptr<ScsiDevice> OpenUsbTerminal(UsbDriveBackend& backend, const UsbSignature& signature,
                                            int timeoutMs = kUsbTimeoutMs, QString* drive = nullptr,
                                            bool* refused = nullptr);

class UsbTransport : public Transport {
public:
    UsbTransport(UsbDriveBackend& backend, UsbSignature signature, int timeoutMs);
    bool open() override;
    bool write(QByteArrayView data) override;
    qsizetype read(char* buffer, qsizetype max, int timeoutMs) override;
    void discardInput() override {}
    void close() override;
    ExchangeRules rules() const override;
    LinkError openError() const override { return refused_ ? LinkError::NoPermission : LinkError::NoTerminal; }

    const QString& drive() const { return drive_; }

private:
    bool refused_ = false;
    UsbDriveBackend& backend_;
    UsbSignature signature_;
    int timeoutMs_;
    QString drive_;
    std::unique_ptr<ScsiDevice> dev_;
};

}  // namespace quorvel
