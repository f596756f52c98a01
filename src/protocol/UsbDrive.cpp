/*
 * Finds the terminal among the CD-ROM type SCSI devices and carries frames to and from it as
 * vendor commands. UsbTransport::open() has the backend list the drives, opens them in turn and
 * keeps the first that identifies with the expected signature. Its write() and read() then each
 * issue one command on that device, and close() releases it. Refusals by the system are recorded
 * along the way, so that openError() can tell missing rights from a missing terminal.
 */
#include "UsbDrive.h"

#include "DeviceNames.h"
#include "Frame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace quorvel {

// The length is split by shifts, so the host's byte order plays no part: 0x1234 becomes 00 00 12
// 34.
UsbTerminalCdb MakeUsbTerminalCdb(std::uint8_t op, std::uint32_t transferLength)
{
    return UsbTerminalCdb{op, 0,
                          static_cast<std::uint8_t>(transferLength >> 24),
                          static_cast<std::uint8_t>(transferLength >> 16),
                          static_cast<std::uint8_t>(transferLength >> 8),
                          static_cast<std::uint8_t>(transferLength),
                          0, 2, 0, 0};
}

namespace {

bool PermissionRefused(int error)
{
    return error == EACCES || error == EPERM;
}

// Owns the descriptor it is given and closes it when destroyed, so it must not be copied.
class SgIoDevice : public ScsiDevice {
public:
    explicit SgIoDevice(int fd) : fd_(fd) {}
    ~SgIoDevice() override { ::close(fd_); }

    bool command(const UsbTerminalCdb& cdb, ScsiDirection direction, std::uint8_t* data, std::uint32_t len,
                 int timeoutMs) override
    {
        // The SG_IO header takes a non-const pointer to the command block, hence the local copy.
        UsbTerminalCdb block = cdb;
        std::uint8_t sense[32] = {};
        // Zeroed first, because the header fields not set below must be 0 for a plain
        // single-buffer transfer.
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = direction == ScsiDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        io.cmd_len = static_cast<unsigned char>(block.size());
        io.cmdp = block.data();
        io.mx_sb_len = sizeof(sense);
        io.sbp = sense;
        io.dxfer_len = len;
        io.dxferp = data;
        io.timeout = static_cast<unsigned int>(timeoutMs);
        // Cleared for each command, so refused() speaks of the latest one alone.
        refused_ = false;
        if (::ioctl(fd_, SG_IO, &io) != 0) {
            refused_ = PermissionRefused(errno);
            return false;
        }
        // A successful ioctl only means the request was carried out; what the device and the host
        // adapter reported about the command is in info.
        return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    }
    bool refused() const override { return refused_; }

private:
    int fd_;
    bool refused_ = false;
};

}  // namespace

SgIoBackend::SgIoBackend(QString devRoot, QString sysRoot) : devRoot_(std::move(devRoot)), sysRoot_(std::move(sysRoot)) {}

QStringList SgIoBackend::ListUsbTerminalDrives()
{
    // QDir lists device nodes only when System is asked for.
    QStringList sr = QDir(devRoot_).entryList({QStringLiteral("sr*")}, QDir::System | QDir::Files);
    SortDeviceNames(sr);
    QStringList drives;
    for (const QString& n : sr)
        drives << devRoot_ + QLatin1Char('/') + n;
    // A CD-ROM type device without the sr driver is reachable through sg alone.
    QStringList sg = QDir(sysRoot_).entryList({QStringLiteral("sg*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    SortDeviceNames(sg);
    for (const QString& n : sg) {
        const QString dev = sysRoot_ + QLatin1Char('/') + n + QStringLiteral("/device");
        QFile type(dev + QStringLiteral("/type"));
        // Type 5 is the SCSI code for CD-ROM devices. An entry whose type cannot be read is passed
        // over.
        if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed() != "5")
            continue;
        if (QFileInfo::exists(dev + QStringLiteral("/block")))
            continue;  // listed above as its sr device
        drives << devRoot_ + QLatin1Char('/') + n;
    }
    return drives;
}

std::unique_ptr<ScsiDevice> SgIoBackend::openDrive(const QString& drive)
{
    // Non-blocking so that a drive without a medium opens.
    const int fd = ::open(QFile::encodeName(drive).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // errno is looked at only after a failed open, and a successful one clears the flag left by an
    // earlier drive.
    openRefused_ = fd < 0 && PermissionRefused(errno);
    if (fd < 0)
        return nullptr;
    return std::make_unique<SgIoDevice>(fd);
}

bool IdentifyUsbTerminal(ScsiDevice& dev, const UsbSignature& signature, int timeoutMs)
{
    // Start from the complement, so an answer that transfers nothing cannot match.
    std::uint8_t answer[2] = {static_cast<std::uint8_t>(~signature[0]), static_cast<std::uint8_t>(~signature[1])};
    if (!dev.command(MakeUsbTerminalCdb(kUsbIdentify, 2), ScsiDirection::In, answer, 2, timeoutMs))
        return false;
    return answer[0] == signature[0] && answer[1] == signature[1];
}

bool UsbWrite(ScsiDevice& dev, QByteArrayView frame, int timeoutMs)
{
    // command() takes one non-const buffer for both directions, so the frame is copied even though
    // it is only sent.
    std::vector<std::uint8_t> data(frame.begin(), frame.end());
    return dev.command(MakeUsbTerminalCdb(kUsbWrite, static_cast<std::uint32_t>(data.size())), ScsiDirection::Out,
                       data.data(), static_cast<std::uint32_t>(data.size()), timeoutMs);
}

bool UsbRead(ScsiDevice& dev, std::uint8_t* block, std::uint32_t len, int timeoutMs)
{
    return dev.command(MakeUsbTerminalCdb(kUsbRead, len), ScsiDirection::In, block, len, timeoutMs);
}

std::unique_ptr<ScsiDevice> OpenUsbTerminal(UsbDriveBackend& backend, const UsbSignature& signature, int timeoutMs,
                                            QString* drive, bool* refused)
{
    bool anyRefused = false;
    for (const QString& d : backend.ListUsbTerminalDrives()) {
        std::unique_ptr<ScsiDevice> dev = backend.openDrive(d);
        if (dev && IdentifyUsbTerminal(*dev, signature, timeoutMs)) {
            if (drive)
                *drive = d;
            if (refused)
                *refused = false;
            return dev;
        }
        // This has to be asked before the next drive is tried, since the next openDrive replaces
        // the backend's answer. When the drive did open, the refusal to look for is that of the
        // identify command. One refusal among several drives is enough to report it if no terminal
        // turns up.
        anyRefused = anyRefused || (dev ? dev->refused() : backend.openRefused());
    }
    if (refused)
        *refused = anyRefused;
    return nullptr;
}

UsbTransport::UsbTransport(UsbDriveBackend& backend, UsbSignature signature, int timeoutMs)
    : backend_(backend), signature_(signature), timeoutMs_(timeoutMs)
{
}

bool UsbTransport::open()
{
    // Releases a drive held from an earlier open before searching again; after a failed search
    // drive_ is therefore empty.
    close();
    dev_ = OpenUsbTerminal(backend_, signature_, timeoutMs_, &drive_, &refused_);
    return dev_ != nullptr;
}

bool UsbTransport::write(QByteArrayView data)
{
    return dev_ && UsbWrite(*dev_, data, timeoutMs_);
}

// The caller's time-out is ignored in favour of the one given at construction. A command that
// times out returns -1, never 0, and a success returns the full length asked for, not the length
// of the frame inside the block.
qsizetype UsbTransport::read(char* buffer, qsizetype max, int)
{
    if (!dev_ || max <= 0)
        return -1;
    const auto len = static_cast<std::uint32_t>(qMin<qsizetype>(max, kUsbBlockSize));
    if (!UsbRead(*dev_, reinterpret_cast<std::uint8_t*>(buffer), len, timeoutMs_))
        return -1;
    return len;
}

void UsbTransport::close()
{
    // Destroying the device closes its descriptor. refused_ is left alone, so openError() still
    // explains the last open.
    dev_.reset();
    drive_.clear();
}

ExchangeRules UsbTransport::rules() const
{
    ExchangeRules r;
    r.reading = ExchangeRules::Reading::Block;
    // Matches the cap in read(), so one read can fetch a whole block.
    r.chunk = kUsbBlockSize;
    r.silenceMs = timeoutMs_;
    r.busyFails = true;
    return r;
}

}  // namespace quorvel
