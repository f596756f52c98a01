/*
 * Plays USB drives whose answers come in two steps: a write command runs its requests through the
 * drive's Terminal and keeps the reply bytes, and the next read command fetches them. The
 * backend's mutex guards the drives, the command record and the open count, for the devices it
 * hands out as well. Terminal takes its own lock inside that one.
 */
#include "SimUsb.h"

#include <cstring>

namespace sim {

// One open handle on a drive. It uses the backend until its destructor has run, so the backend
// must outlive it; the Drive is shared, so an unread answer survives closing and reopening.
class UsbDevice : public quorvel::ScsiDevice {
public:
    UsbDevice(UsbBackend& b, std::shared_ptr<UsbBackend::Drive> d) : backend_(b), drive_(std::move(d)) {}
    ~UsbDevice() override
    {
        std::lock_guard<std::mutex> l(backend_.mutex_);
        --backend_.open_;
    }

    bool command(const quorvel::UsbTerminalCdb& cdb, quorvel::ScsiDirection direction, std::uint8_t* data,
                 std::uint32_t len, int) override
    {
        std::lock_guard<std::mutex> l(backend_.mutex_);
        UsbCommand c;
        c.drive = drive_->name;
        c.cdb = cdb;
        if (direction == quorvel::ScsiDirection::Out)
            c.dataOut = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        // Recorded before the command is judged, so refused commands show up in commands() too.
        backend_.commands_ << c;
        if (!drive_->terminal)
            return false;  // an ordinary drive does not know the terminal commands
        switch (cdb[0]) {
        case quorvel::kUsbIdentify:
            if (len >= 2) {
                data[0] = backend_.signature_[0];
                data[1] = backend_.signature_[1];
            }
            return true;
        case quorvel::kUsbWrite: {
            // The parser lives for this one command, so a request split over two writes is not
            // joined.
            RequestParser p;
            drive_->pending.clear();
            for (const Request& r : p.feed(c.dataOut)) {
                // Only the bytes count here: delays and closeAfter are ignored, and the pieces of
                // a two-piece answer end up back to back.
                for (const Write& w : drive_->terminal->respond(r))
                    drive_->pending += w.bytes;
            }
            return true;
        }
        case quorvel::kUsbRead: {
            // The buffer is zeroed first, so a 64-byte read of a 20-byte answer ends in 44 zeros.
            // The answer is used up by one read, whatever its length.
            std::memset(data, 0, len);
            const qsizetype n = qMin<qsizetype>(drive_->pending.size(), len);
            std::memcpy(data, drive_->pending.constData(), static_cast<size_t>(n));
            drive_->pending.clear();
            return true;
        }
        default:
            return false;
        }
    }

private:
    UsbBackend& backend_;
    std::shared_ptr<UsbBackend::Drive> drive_;
};

void UsbBackend::addPlainDrive(const QString& name)
{
    std::lock_guard<std::mutex> l(mutex_);
    drives_ << std::make_shared<Drive>(Drive{name, nullptr, {}});
}

// The terminal is not owned and must outlive the drive's use.
void UsbBackend::addTerminalDrive(const QString& name, Terminal* terminal)
{
    std::lock_guard<std::mutex> l(mutex_);
    drives_ << std::make_shared<Drive>(Drive{name, terminal, {}});
}

QStringList UsbBackend::ListUsbTerminalDrives()
{
    std::lock_guard<std::mutex> l(mutex_);
    QStringList names;
    for (const auto& d : drives_)
        names << d->name;
    return names;
}

// Only a successful open is recorded and counted; an unknown name gives null.
std::unique_ptr<quorvel::ScsiDevice> UsbBackend::openDrive(const QString& drive)
{
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& d : drives_) {
        if (d->name == drive) {
            opened_ << drive;
            ++open_;
            return std::make_unique<UsbDevice>(*this, d);
        }
    }
    return nullptr;
}

QList<UsbCommand> UsbBackend::commands() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return commands_;
}

QStringList UsbBackend::opened() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return opened_;
}

int UsbBackend::openCount() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return open_;
}

}  // namespace sim
