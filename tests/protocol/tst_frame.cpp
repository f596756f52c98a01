// Frames, CRC-16 and the acceptance of replies, byte for byte.

#include "Crc16.h"
#include "DeviceNames.h"
#include "Frame.h"
#include "ReplyAssembler.h"
#include "SimFrame.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quorvel;
using State = ReplyAssembler::State;
using Noise = ReplyAssembler::Noise;

// The aliases stand for enums nested in ReplyAssembler; both need a metatype to serve as data
// columns.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Noise)

namespace {

// An empty array is allowed and gives 0xFFFF, as the first row of crc_data() shows.
quint16 Crc(const QByteArray& b)
{
    return CalcCRC16(reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}

// 19 bytes: a header of 9, 8 of data and 2 of CRC. The code 0xC8 answers request 0x48, with the
// top bit set. The explicit length keeps the four zero bytes, where the literal would otherwise
// end.
const QByteArray kReply = sim::Reply(7, 0xC8, 0, QByteArray("X628\0\0\0\0", 8));
// A busy reply has no data, so it is 11 bytes long with its CRC at bytes 9 and 10.
const QByteArray kBusy = sim::Reply(7, 0xDF, 0, {});

// Takes the array by value, so the shared constants stay as they are. Flipping one bit is enough
// to break the CRC; the index must lie inside the frame.
QByteArray Corrupt(QByteArray b, int at)
{
    b[at] = char(b[at] ^ 0x01);
    return b;
}

}  // namespace

// Expected frames come from hex literals or from the simulator's own builder, so the code under
// test is not checked against itself. The tests go from the CRC to whole requests, then to replies
// fed in pieces, read as a stream or taken as a block, and end with the reply fields and the
// sorting of device names.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("crc");
        // With no bytes to work on, the result is the start value.
        QTest::newRow("nothing") << QByteArray() << 0xFFFF;
        QTest::newRow("check digits") << QByteArray("123456789") << 0x6F91;
        // The CRC goes out low byte first: 0xD693 stands as 93 D6 at the end of the same frame in
        // request_data().
        QTest::newRow("identify header") << QByteArray::fromHex("A50000000038 0000") << 0xD693;
    }
    void crc()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, crc);
        QCOMPARE(int(Crc(input)), crc);
    }

    // The table-driven CRC against the simulator's bit-by-bit one.
    void crcMatchesBitwise()
    {
        // The fixed seed gives the same arrays in each run, so a failure can be repeated.
        QRandomGenerator rng(4711);
        for (int i = 0; i < 200; ++i) {
            // The upper bound is exclusive: lengths run from 0 to 699, and the empty array may
            // occur. The loop below sets the bytes left uninitialized here.
            QByteArray b(rng.bounded(0, 700), Qt::Uninitialized);
            for (char& c : b)
                c = char(rng.bounded(256));
            QCOMPARE(Crc(b), sim::Crc(b));
        }
    }

    void request_data()
    {
        // 64 bits, because machine numbers go up to 4294967295, which doesn't fit a signed 32-bit
        // integer.
        QTest::addColumn<qint64>("machine");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("identify to machine 0") << qint64(0) << 0x38 << QByteArray()
                                               << QByteArray::fromHex("A5000000003800 0093D6");
        // Four different bytes, so a wrong byte order can't pass unnoticed.
        QTest::newRow("machine big-endian") << qint64(0x01020304) << 0x48 << QByteArray()
                                            << sim::RequestFrame(0x01020304, 0x48);
        QTest::newRow("largest machine number") << qint64(4294967295) << 0x48 << QByteArray()
                                                << sim::RequestFrame(0xFFFFFFFF, 0x48);
        QTest::newRow("with data") << qint64(9) << 0x39 << QByteArray::fromHex("180102030405")
                                   << sim::RequestFrame(9, 0x39, QByteArray::fromHex("180102030405"));
        // 320 is 0x0140, so both length bytes are non-zero and swapping or dropping one shows.
        QTest::newRow("length high byte") << qint64(1) << 0x7B << QByteArray(320, 'x')
                                          << sim::RequestFrame(1, 0x7B, QByteArray(320, 'x'));
    }
    void request()
    {
        QFETCH(qint64, machine);
        QFETCH(int, command);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        const QByteArray f = BuildRequest(machine, quint8(command), data);
        QCOMPARE(f.toHex(' '), expected.toHex(' '));
        // The ten bytes around the data are the start byte, four of machine number, the command,
        // two of length and two of CRC.
        QCOMPARE(f.size(), 10 + data.size());
    }

    void requestTooLargeIsRefused()
    {
        // The length field has two bytes and holds at most 0xFFFF. 0x10000 is one more and would
        // be sent as 0, so an empty array is returned in place of a frame.
        QVERIFY(BuildRequest(1, 0x40, QByteArray(0x10000, 0)).isEmpty());
    }

    void acceptance_data()
    {
        QTest::addColumn<Noise>("noise");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<State>("state");
        QTest::addColumn<QByteArray>("frame");

        const QList<QByteArray> whole{kReply};
        QTest::newRow("one piece") << Noise::DropPiece << 600 << whole << State::Complete << kReply;
        // The lambda is called on the spot and splits the reply into 19 pieces of one byte.
        QTest::newRow("byte by byte") << Noise::DropByte << 600 << [] {
            QList<QByteArray> l;
            for (char c : kReply)
                l << QByteArray(1, c);
            return l;
        }() << State::Complete << kReply;
        // The cut falls right after the 9 header bytes, where the announced length is known but no
        // data has come.
        QTest::newRow("header then body") << Noise::DropPiece << 600
                                          << QList<QByteArray>{kReply.left(9), kReply.mid(9)} << State::Complete << kReply;
        QTest::newRow("reply without data") << Noise::DropPiece << 600 << QList<QByteArray>{sim::Reply(1, 0xB9, 0, {})}
                                            << State::Complete << sim::Reply(1, 0xB9, 0, {});
        // The first piece doesn't start with 0xA5 and is dropped whole; the reply then starts a
        // piece of its own.
        QTest::newRow("serial: noise piece, then reply") << Noise::DropPiece << 600
                                                         << QList<QByteArray>{"\x01\x02\x03", kReply} << State::Complete << kReply;
        // DropPiece judges a piece by its first byte, so the good reply behind the 0x01 is lost
        // and the assembler goes on collecting.
        QTest::newRow("serial: noise and reply in one piece are dropped together")
            << Noise::DropPiece << 600 << QList<QByteArray>{QByteArray("\x01") + kReply} << State::Collecting << QByteArray();
        // DropByte drops single bytes until the start byte, so here the reply behind the noise is
        // found.
        QTest::newRow("stream: noise bytes before the start byte") << Noise::DropByte << 600
                                                                   << QList<QByteArray>{QByteArray("\x01\x02") + kReply}
                                                                   << State::Complete << kReply;
        // A byte slipped into the header moves the length: 11 announced, 20 came.
        QTest::newRow("noise inside a piece that starts with A5")
            << Noise::DropPiece << 600 << QList<QByteArray>{QByteArray(kReply).insert(3, '\x77')} << State::TooLong
            << QByteArray();
        // The same noise read as a stream ends at the announced length, and the CRC fails.
        QTest::newRow("stream: noise inside the frame")
            << Noise::DropByte << 600 << QList<QByteArray>{QByteArray(kReply).insert(3, '\x77').left(11)} << State::BadCrc
            << QByteArray(kReply).insert(3, '\x77').left(11);
        QTest::newRow("longer than announced") << Noise::DropPiece << 600 << QList<QByteArray>{kReply + QByteArray(1, 0)}
                                               << State::TooLong << QByteArray();
        QTest::newRow("bad CRC") << Noise::DropPiece << 600 << QList<QByteArray>{Corrupt(kReply, kReply.size() - 1)}
                                 << State::BadCrc << Corrupt(kReply, kReply.size() - 1);
        // The busy reply is not the answer: it is discarded and the assembler starts over for the
        // real one.
        QTest::newRow("busy, then the reply") << Noise::DropPiece << 600 << QList<QByteArray>{kBusy, kReply}
                                              << State::Complete << kReply;
        // The busy header announces 11 bytes but 30 came in the piece, so the reply behind it is
        // not split off.
        QTest::newRow("busy and reply in one piece is too long") << Noise::DropPiece << 600
                                                                 << QList<QByteArray>{kBusy + kReply} << State::TooLong
                                                                 << QByteArray();
        // A good reply follows, yet the result stays BadCrc and the bytes are still those of the
        // busy frame: once the CRC has failed, later pieces change nothing.
        QTest::newRow("busy with a bad CRC") << Noise::DropPiece << 600 << QList<QByteArray>{Corrupt(kBusy, 10), kReply}
                                             << State::BadCrc << Corrupt(kBusy, 10);
        // 589 data bytes and 11 of overhead make exactly the 600 of the buffer.
        const QByteArray full = sim::Reply(1, 0xB0, 0, QByteArray(589, 'a'));
        QTest::newRow("exactly the buffer") << Noise::DropPiece << 600 << QList<QByteArray>{full} << State::Complete << full;
        // 601 bytes are announced but only the header is fed, so the refusal must come from the
        // announced length and not from bytes received.
        QTest::newRow("one byte over the buffer, refused on the header")
            << Noise::DropPiece << 600 << QList<QByteArray>{sim::Reply(1, 0xB0, 0, QByteArray(590, 'a')).left(9)}
            << State::OverBuffer << QByteArray();
        // 0xFFFF data bytes and 11 of overhead make 65546. In 16 bits that sum would wrap to 10
        // and seem to fit.
        QTest::newRow("largest announced length") << Noise::DropByte << 1300
                                                  << QList<QByteArray>{QByteArray::fromHex("A500000001C800FFFF")}
                                                  << State::OverBuffer << QByteArray();
        QTest::newRow("truncated") << Noise::DropPiece << 600 << QList<QByteArray>{kReply.left(12)} << State::Collecting
                                   << QByteArray();
    }
    void acceptance()
    {
        QFETCH(Noise, noise);
        QFETCH(int, capacity);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(State, state);
        QFETCH(QByteArray, frame);
        ReplyAssembler a(std::size_t(capacity), noise);
        State s = State::Collecting;
        // All pieces are fed, even after a final state; the result of the last feed is what
        // counts.
        for (const QByteArray& p : pieces)
            s = a.feed(reinterpret_cast<const std::uint8_t*>(p.constData()), std::size_t(p.size()));
        QCOMPARE(s, state);
        // In the other states the frame column is empty and the bytes are not compared.
        if (state == State::Complete || state == State::BadCrc) {
            const QByteArray got(reinterpret_cast<const char*>(a.bytes().data()), qsizetype(a.bytes().size()));
            QCOMPARE(got.toHex(' '), frame.toHex(' '));
        }
        // Holds in all rows, also for input that is too long: at most one byte beyond the capacity
        // may be kept.
        QVERIFY(a.bytes().size() <= std::size_t(capacity) + 1);
    }

    // A stream reader asking for wanted() bytes never takes a byte of what follows.
    void streamNeverReadsPastTheFrame()
    {
        // A second reply follows directly, so reading one byte too many would take its start byte.
        const QByteArray input = kReply + sim::Reply(7, 0xB0, 0, "next");
        ReplyAssembler a(600, Noise::DropByte);
        qsizetype pos = 0;
        State s = State::Collecting;
        while (s == State::Collecting) {
            // Asked anew in each round, as the total is known only once the header is in. It has
            // to be above zero while collecting, or the loop would not end.
            const auto n = qsizetype(a.wanted());
            s = a.feed(reinterpret_cast<const std::uint8_t*>(input.constData() + pos), std::size_t(n));
            pos += n;
        }
        QCOMPARE(s, State::Complete);
        QCOMPARE(pos, kReply.size());
    }

    void crcOffAcceptsAnyChecksum()
    {
        // Damages the low CRC byte; data and length stay right, so the CRC is all that could
        // refuse the frame.
        const QByteArray bad = Corrupt(kReply, kReply.size() - 2);
        ReplyAssembler a(600, Noise::DropByte, false);
        QCOMPARE(a.feed(reinterpret_cast<const std::uint8_t*>(bad.constData()), std::size_t(bad.size())), State::Complete);
    }

    void block_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<State>("state");
        // Unlike a fed piece, a block may be longer than its frame: the 581 zero bytes after the
        // reply are not TooLong, and just the 19 frame bytes are kept.
        QTest::newRow("reply and zero fill") << (kReply + QByteArray(600 - kReply.size(), 0)) << State::Complete;
        // Here busy is the result itself, as no later piece can bring the real reply.
        QTest::newRow("busy") << (kBusy + QByteArray(600 - kBusy.size(), 0)) << State::Busy;
        QTest::newRow("all zero") << QByteArray(600, 0) << State::NoFrame;
        // The length is replaced by 0x0300, 768 data bytes; with the overhead that makes 779, more
        // than the 600 of block and buffer.
        QTest::newRow("announces more than the block") << (kReply.left(7) + QByteArray::fromHex("0300") + QByteArray(591, 0))
                                                       << State::OverBuffer;
        // Byte 12 is a data byte, so here the CRC bytes are right and the data is wrong.
        QTest::newRow("bad CRC") << (Corrupt(kReply, 12) + QByteArray(600 - kReply.size(), 0)) << State::BadCrc;
    }
    void block()
    {
        QFETCH(QByteArray, block);
        QFETCH(State, state);
        ReplyAssembler a(600, Noise::DropPiece);
        QCOMPARE(a.acceptBlock(reinterpret_cast<const std::uint8_t*>(block.constData()), std::size_t(block.size())), state);
        if (state == State::Complete)
            QCOMPARE(qsizetype(a.bytes().size()), kReply.size());
    }

    void replyFields()
    {
        // ReplyOk() takes the code of the request, 0x48, and matches it to the 0xC8 in the reply.
        QVERIFY(ReplyOk(kReply, 0x48));
        QVERIFY(!ReplyOk(kReply, 0x30));
        // The code matches, but the status of 1 makes it a refusal.
        QVERIFY(!ReplyOk(sim::Reply(7, 0xC8, 1, {}), 0x48));
        QCOMPARE(ReplyData(kReply), QByteArrayView("X628\0\0\0\0", 8));
        // The header announces 8 data bytes and just 3 are there. The result is empty and not a
        // part of the data.
        QVERIFY(ReplyData(kReply.left(12)).isEmpty());
    }

    void deviceOrder()
    {
        // The number at the end counts as a number: a plain text sort would put ttyS10 before
        // ttyS2. The part before it sorts as text, ttyACM, ttyS, ttyUSB.
        QStringList n{"/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyACM1", "/dev/ttyS0"};
        SortDeviceNames(n);
        QCOMPARE(n, (QStringList{"/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
    }
};

// Frames, CRC and sorting need no application object or event loop.
QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
