// The USB link: drive search, identification, and exchanges through the SCSI
// seam, with the simulator's terminal behind it.

#include "Frame.h"
#include "Settings.h"
#include "SimFrame.h"
#include "SimUsb.h"
#include "TerminalLink.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Drives TerminalLink over USB against simulated drives, and SgIoBackend against directory trees
// made for each test. UsbRig joins a simulated terminal, a backend, a log and the link. A test
// adds drives to the backend, calls OpenLink to find and identify the terminal, exchanges frames
// with SendCommand, then checks the link's error, the commands the backend recorded or the log
// text. The metatype declarations let the data tables hold error and fault values in their
// columns.
Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

// The data length in a command block: bytes 2 to 5, high byte first. The read block in
// commandBlocks() has 0, 0, 0x02, 0x58 there, which gives 600.
quint32 CdbLength(const UsbTerminalCdb& c)
{
    return (quint32(c[2]) << 24) | (quint32(c[3]) << 16) | (quint32(c[4]) << 8) | c[5];
}

// Member order matters: log takes its path from logDir, so logDir must come first, and link comes
// last so that it is destroyed while the backend and log it was given still exist.
struct UsbRig {
    sim::Terminal terminal;
    sim::UsbBackend backend;
    QTemporaryDir logDir;
    CommLog log{logDir.path()};
    TerminalLink link{testing::FastLinks()};

    UsbRig()
    {
        terminal.setMachine(9);
        link.setUsbBackend(&backend);
        link.setCommLog(&log);
        link.CurMachine.Linkmode = LinkUsb;
        link.CurMachine.ClientID = 9;
    }
    // Joins all files in the log directory, so a test need not know how the log names them. A file
    // that cannot be opened adds nothing.
    QByteArray logText() const
    {
        QByteArray all;
        for (const QString& f : QDir(logDir.path()).entryList(QDir::Files)) {
            QFile file(logDir.path() + QLatin1Char('/') + f);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

}  // namespace

class TestUsbLink : public QObject {
    Q_OBJECT
private slots:
    void ordinaryDriveIsClosedAndTheTerminalUsed()
    {
        UsbRig rig;
        rig.backend.addPlainDrive("/dev/sr0");
        rig.backend.addTerminalDrive("/dev/sr1", &rig.terminal);
        QVERIFY(rig.link.OpenLink());
        QVERIFY(rig.link.CurMachine.LinkOpen);
        // opened() keeps drives that were closed since, in the order they were tried; openCount()
        // counts those open now.
        QCOMPARE(rig.backend.opened(), (QStringList{"/dev/sr0", "/dev/sr1"}));
        QCOMPARE(rig.backend.openCount(), 1);  // the CD-ROM drive was closed again
        rig.link.CloseLink();
        QCOMPARE(rig.backend.openCount(), 0);
    }

    // Both drives would identify as a terminal, so the list order decides: the search stops at the
    // first and /dev/sr1 is not even opened.
    void firstListedTerminalIsUsed()
    {
        UsbRig rig;
        sim::Terminal other;
        other.setMachine(9);
        rig.backend.addTerminalDrive("/dev/sr0", &rig.terminal);
        rig.backend.addTerminalDrive("/dev/sr1", &other);
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(9, 0x48), reply));
        QCOMPARE(rig.terminal.requestCount(), 1);
        QCOMPARE(other.requestCount(), 0);
        QCOMPARE(rig.backend.opened(), QStringList{"/dev/sr0"});
    }

    void noTerminalFailsAndClearsTheGuard_data()
    {
        QTest::addColumn<bool>("plainDrive");
        QTest::addColumn<bool>("otherSignature");
        QTest::newRow("no drive") << false << false;
        QTest::newRow("only a CD-ROM drive") << true << false;
        QTest::newRow("a drive with another signature") << false << true;
    }
    void noTerminalFailsAndClearsTheGuard()
    {
        QFETCH(bool, plainDrive);
        QFETCH(bool, otherSignature);
        UsbRig rig;
        // A backend whose terminal drives identify with the bytes 0x12 0x34, which the rig's
        // settings do not accept.
        sim::UsbBackend foreign({0x12, 0x34});
        if (plainDrive)
            rig.backend.addPlainDrive("/dev/sr0");
        if (otherSignature) {
            foreign.addTerminalDrive("/dev/sr0", &rig.terminal);
            rig.link.setUsbBackend(&foreign);
        }
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), LinkError::NoTerminal);
        QVERIFY(!rig.link.LinkBusy());
        // Only one of the two backends was in use, so the sum covers whichever it was: a drive
        // opened in the search must be closed again.
        QCOMPARE(rig.backend.openCount() + foreign.openCount(), 0);
        rig.link.CloseLink();
    }

    // The signature is a setting: a terminal answering another one is found
    // once the setting names it.
    void theSignatureComesFromTheSettings()
    {
        UsbRig rig;
        sim::UsbBackend other({0x12, 0x34});
        other.addTerminalDrive("/dev/sr0", &rig.terminal);
        rig.link.setUsbBackend(&other);
        ProgramSettings settings;
        // Fails first with the signature unchanged, so the success below can only come from the
        // setting.
        QVERIFY(!rig.link.OpenLink());
        // High byte first: 0x1234 matches the bytes 0x12, 0x34 of the backend above.
        settings.UsbSignature = 0x1234;
        LinkSettings s = rig.link.settings();
        // Only the signature is taken over, so the rig keeps its other link settings.
        s.usbSignature = LinkSettings::From(settings).usbSignature;
        rig.link.setSettings(s);
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(9, 0x48), reply));
    }

    // Vendor commands need rights the device's group does not give; a refusal
    // is not "no terminal".
    void aRefusedDriveIsToldApart_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<LinkError>("error");
        // A file the system lets nobody open for writing, whoever runs the test.
        QTest::newRow("refused") << "/sys/kernel/uevent_seqnum" << LinkError::NoPermission;
        QTest::newRow("opens, but is no terminal") << "" << LinkError::NoTerminal;
    }
    void aRefusedDriveIsToldApart()
    {
        QFETCH(QString, node);
        QFETCH(LinkError, error);
        if (!node.isEmpty() && !QFileInfo::exists(node))
            QSKIP("no read-only system attribute to stand for a refused device");
        QTemporaryDir root;
        const QString dev = root.path() + "/dev";
        QDir().mkpath(dev);
        if (node.isEmpty()) {
            // An ordinary file opens but cannot answer a SCSI command, so the search ends with
            // NoTerminal and not NoPermission.
            QFile plain(dev + "/sr0");
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QFile::link(node, dev + "/sr0"));
        }
        // Declared before the rig, so that it outlives the link that is given its address.
        SgIoBackend system(dev, root.path() + "/sys");
        UsbRig rig;
        rig.link.setUsbBackend(&system);
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), error);
        QVERIFY(!rig.link.LinkBusy());
    }

    void commandBlocks()
    {
        UsbRig rig;
        rig.backend.addTerminalDrive("/dev/sr0", &rig.terminal);
        QVERIFY(rig.link.OpenLink());
        const QByteArray request = BuildRequest(9, 0x39, QByteArray::fromHex("180102030405"));
        QByteArray reply;
        rig.link.SendCommand(request, reply);
        const auto cmds = rig.backend.commands();
        QCOMPARE(cmds.size(), 3);
        const UsbTerminalCdb identify{0x87, 0, 0, 0, 0, 2, 0, 2, 0, 0};
        const UsbTerminalCdb write{0x86, 0, 0, 0, 0, 16, 0, 2, 0, 0};
        const UsbTerminalCdb read{0x85, 0, 0, 0, 0x02, 0x58, 0, 2, 0, 0};
        QVERIFY(cmds[0].cdb == identify);
        QVERIFY(cmds[1].cdb == write);
        // A frame is 10 bytes plus its data, here 6, so the write block carries 16.
        QCOMPARE(CdbLength(cmds[1].cdb), quint32(10 + 6));
        QCOMPARE(cmds[1].dataOut.toHex(), request.toHex());
        QVERIFY(cmds[2].cdb == read);
    }

    void exchange_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<LinkError>("error");
        QTest::newRow("answer") << sim::Fault::None << LinkError::None;
        QTest::newRow("busy frame fails on USB") << sim::Fault::BusyFirst << LinkError::BusyReply;
        QTest::newRow("bad CRC") << sim::Fault::BadCrc << LinkError::BadCrc;
        QTest::newRow("no answer") << sim::Fault::NoReply << LinkError::NoFrame;
        QTest::newRow("truncated") << sim::Fault::Truncated << LinkError::BadCrc;
        QTest::newRow("longer than the block") << sim::Fault::OverBuffer << LinkError::OverBuffer;
    }
    void exchange()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(LinkError, error);
        UsbRig rig;
        rig.backend.addTerminalDrive("/dev/sr0", &rig.terminal);
        rig.terminal.setFault({fault, 0, -1});
        QVERIFY(rig.link.OpenLink());
        const QByteArray request = BuildRequest(9, 0x48);
        QByteArray reply;
        QCOMPARE(rig.link.SendCommand(request, reply), error == LinkError::None);
        QCOMPARE(rig.link.lastError(), error);
        const QByteArray log = rig.logText();
        QVERIFY(log.contains("  " + request.toHex(' ').toUpper() + "\r\n\r\n"));
        QVERIFY(!log.contains("E:"));  // only TCP writes CRC errors
        if (error == LinkError::None) {
            // The reply code is the command plus 0x80, so 0x48 gives 0xC8. The explicit length 8
            // keeps the four zero bytes; without it the array would end after X628.
            const QByteArray expected = sim::Reply(9, 0xC8, 0, QByteArray("X628\0\0\0\0", 8));
            QCOMPARE(reply.toHex(' '), expected.toHex(' '));
            QVERIFY(log.endsWith(" " + expected.toHex(' ').toUpper() + "\r\n\r\n"));
        }
    }

    void systemDriveList()
    {
        QTemporaryDir root;
        const QString dev = root.path() + "/dev";
        const QString sys = root.path() + "/sys";
        QDir().mkpath(dev);
        // Creates a file with its parent directories. A failed QVERIFY returns from the lambda
        // only: the test is marked as failed but runs on.
        auto touch = [](const QString& path, const QByteArray& text = {}) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // sr10 and sr2 tell numeric order from text order, in which sr10 would come first.
        touch(dev + "/sr10");
        touch(dev + "/sr2");
        touch(dev + "/sda");
        touch(sys + "/sg0/device/type", "5\n");  // has an sr device
        // This directory ties sg0 to sr2, so the drive is listed once, under its sr name.
        QDir().mkpath(sys + "/sg0/device/block/sr2");
        touch(sys + "/sg1/device/type", "5\n");  // CD-ROM type, no sr driver
        touch(sys + "/sg2/device/type", "0\n");  // a disk
        SgIoBackend b(dev, sys);
        QCOMPARE(b.ListUsbTerminalDrives(), (QStringList{dev + "/sr2", dev + "/sr10", dev + "/sg1"}));
        QVERIFY(!b.openDrive(dev + "/missing"));
    }
};

QTEST_GUILESS_MAIN(TestUsbLink)
#include "tst_usblink.moc"
