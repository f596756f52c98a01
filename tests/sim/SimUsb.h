#pragma once
// USB drives for the program's SG_IO seam: plain CD-ROM drives, which refuse
// the terminal commands, and terminal drives that answer through a Terminal.
// Every command block sent is recorded.

#include "SimTerminal.h"
#include "UsbDrive.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace sim {

struct UsbCommand {
    QString drive;
    quorvel::UsbTerminalCdb cdb{};
    QByteArray dataOut;
};

class UsbBackend : public quorvel::UsbDriveBackend {
public:
    explicit UsbBackend(quorvel::UsbSignature signature = quorvel::kDefaultUsbSignature) : signature_(signature) {}

    // A drive that is an ordinary CD-ROM: it opens, but refuses identify.
    void addPlainDrive(const QString& name);
    // A terminal's drive.
    void addTerminalDrive(const QString& name, Terminal* terminal);

    QStringList ListUsbTerminalDrives() override;
    std::unique_ptr<quorvel::ScsiDevice> openDrive(const QString& drive) override;

    QList<UsbCommand> commands() const;
    QStringList opened() const;
    int openCount() const;  // drives open right now

private:
    friend class UsbDevice;
    struct Drive {
        QString name;
        Terminal* terminal = nullptr;
        QByteArray pending;  // the answer waiting for the next read
    };

    quorvel::UsbSignature signature_;
    mutable std::mutex mutex_;
    QList<std::shared_ptr<Drive>> drives_;
    QList<UsbCommand> commands_;
    QStringList opened_;
    int open_ = 0;
};

}  // namespace sim
