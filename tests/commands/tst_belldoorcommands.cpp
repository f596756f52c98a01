// The bell, door-section and door-group routines against the terminal
// simulator over TCP: the frames of one bell, one section and one group, the
// bell list with the slots it blanks, failures part-way, and which firmware
// takes door sections.

#include "BellDoorCommands.h"
#include "CommandRigs.h"
#include "SimFrame.h"
#include "areas/MessageBellArea.h"

#include <QTest>

using namespace quorvel;
using testing::Bytes;
using testing::Hex;

namespace {

using Rig = testing::GateRig;
constexpr quint32 kMachine = testing::kGateMachine;
const QString kCaption = testing::kGateCaption;

sim::MessageBellArea& Area(Rig& rig)
{
    return rig.terminal().area<sim::MessageBellArea>();
}

// Bells a quarter of an hour apart from 06:00, four to the hour: index 5 gives 6 + 5 / 4 = 7 and
// 15 * (5 % 4) = 15, so 07:15. The hour would pass 23 beyond 72 rows.
QList<BellRow> Bells(int n)
{
    QList<BellRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("%1:%2").arg(6 + i / 4, 2, 10, QChar(u'0')).arg(15 * (i % 4), 2, 10, QChar(u'0')), 62});
    return rows;
}

// Section 1 with the same times on seven days. They lie in pairs, the start at 2 * d and the end
// at 2 * d + 1, so the last day fills indexes 12 and 13.
DoorSection EveryDay(QTime start, QTime end)
{
    DoorSection s;
    s.number = 1;
    for (int d = 0; d < 7; ++d) {
        s.times[static_cast<size_t>(2 * d)] = start;
        s.times[static_cast<size_t>(2 * d + 1)] = end;
    }
    return s;
}

}  // namespace

class TestBellDoorCommands : public QObject {
    Q_OBJECT

private slots:
    // One request of each, byte for byte, as a frame written apart from ours.
    void frames_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("log");
        // Command, two length bytes, then the data: slot, hour, minute, weekdays. By the row names
        // bit 0 of the weekdays is Sunday and bit 1 Monday: 62 is binary 111110, Monday to Friday,
        // and 3 is Sunday and Monday.
        QTest::newRow("bell 08:00 Monday to Friday") << "bell 08:00 62" << QByteArray("55 00 04 01 08 00 3E") << "";
        QTest::newRow("bell on Monday and Sunday") << "bell 23:59 3" << QByteArray("55 00 04 01 17 3B 03") << "";
        QTest::newRow("a blank for the first hour digit") << "bell  7:05 127" << QByteArray("55 00 04 01 07 05 7F") << "";
        // The length 00 1D is 29: the section number and seven days of four bytes, where 08 1E 11
        // 2D is 08:30 to 17:45.
        QTest::newRow("section 08:30-17:45 every day")
            << "section" << QByteArray("51 00 1D 01 08 1E 11 2D 08 1E 11 2D 08 1E 11 2D 08 1E 11 2D 08 1E 11 2D 08 1E 11 2D 08 1E 11 2D")
            << "设置开门时间段成功";
        QTest::newRow("group 2: empty, 5, none, 32") << "group" << QByteArray("53 00 05 02 00 05 00 20") << "设置组成功";
    }
    void frames()
    {
        QFETCH(QString, what);
        QFETCH(QByteArray, wire);
        QFETCH(QString, log);
        Rig rig;
        QVERIFY(rig.setUp());
        bool ok = false;
        if (what.startsWith(QLatin1String("bell"))) {
            // The fields are cut at fixed places, so the time must fill five characters: the blank
            // in " 7:05" belongs to it, and the weekdays start at 11.
            ok = SetBell(*rig.s, kCaption, {1, what.mid(5, 5), what.mid(11).toInt()}, kMachine);
        } else if (what == QLatin1String("section")) {
            // Seconds do not travel.
            ok = SetDoorSection(*rig.s, kCaption, EveryDay(QTime(8, 30, 15), QTime(17, 45, 50)), kMachine);
        } else {
            ok = SetDoorGroup(*rig.s, kCaption, {2, {0, 5, 0, 32}}, kMachine);
        }
        QVERIFY(ok);
        QCOMPARE(rig.lastWire(), wire);
        // The first byte is the command; mid(3) skips it and the two length bytes, as the
        // simulator's encoder takes machine, command and data.
        const QByteArray b = Bytes(wire.constData());
        QCOMPARE(Hex(rig.lastFrame()), Hex(sim::RequestFrame(kMachine, quint8(b[0]), b.mid(3))));
        // A bell that was set writes no line of its own, so an empty text in the table stands for
        // no line at all.
        QCOMPARE(rig.host.take(), log.isEmpty() ? QStringList() : QStringList{Rig::line(log)});
    }

    void whatTheTerminalKeeps()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(SetDoorSection(*rig.s, kCaption, EveryDay(QTime(8, 30), QTime(17, 45)), kMachine));
        QVERIFY(SetDoorGroup(*rig.s, kCaption, {16, {1, 2, 3, 4}}, kMachine));
        QVERIFY(SetBell(*rig.s, kCaption, {30, QStringLiteral("08:00"), 62}, kMachine));
        QCOMPARE(Hex(Area(rig).doorSections().value(1)), Hex(Bytes("08 1E 11 2D").repeated(7)));
        QCOMPARE(Hex(Area(rig).doorGroups().value(16)), QByteArray("01 02 03 04"));
        QCOMPARE(Area(rig).bells().value(30), (sim::MessageBellArea::Bell{8, 0, 62}));
    }

    void timeThatIsNoNumberIsNotSent()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // "ab" is no number and "08" has no minutes. lastFailure() speaks for the second call,
        // while heard() covers both.
        QVERIFY(!SetBell(*rig.s, kCaption, {1, QStringLiteral("ab:00"), 62}, kMachine));
        QVERIFY(!SetBell(*rig.s, kCaption, {1, QStringLiteral("08"), 62}, kMachine));
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        QCOMPARE(rig.heard(), 0);
    }

    // The listed bells go to slots 1..n; the slots up to the limit are blanked.
    void bellList_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("sent");
        // The limit in these rows is the number stored plus one. What is sent is the larger of the
        // row count and the limit, the latter capped at 30: 3 and 6 give 6, 29 and 31 give 30, 5
        // and 4 give 5.
        QTest::newRow("5 stored, 2 deleted: bells 4 to 6 blanked") << 3 << 6 << 6;
        QTest::newRow("30 stored, none deleted") << 30 << 31 << 30;
        QTest::newRow("30 stored, 1 deleted: bell 30 blanked") << 29 << 31 << 30;
        QTest::newRow("none stored, none added: bell 1 blanked") << 0 << 1 << 1;
        QTest::newRow("3 stored, 2 added") << 5 << 4 << 5;
    }
    void bellList()
    {
        QFETCH(int, rows);
        QFETCH(int, limit);
        QFETCH(int, sent);
        Rig rig;
        QVERIFY(rig.setUp());
        // The terminal rang other bells before: every slot filled.
        QMap<int, sim::MessageBellArea::Bell> old;
        // Weekday value 1 is neither that of Bells() nor that of a blank, so an untouched slot can
        // be told from a written one.
        for (int n = 1; n <= 30; ++n)
            old.insert(n, {12, 0, 1});
        Area(rig).setBells(old);
        const QList<BellRow> list = Bells(rows);
        QVERIFY(SetBells(*rig.s, kCaption, list, limit, kMachine));
        QCOMPARE(rig.heard(), sent);
        const auto bells = Area(rig).bells();
        for (int n = 1; n <= 30; ++n) {
            // With 3 rows and 6 sent, slots 1 to 3 must hold the list, 4 to 6 zeros, and 7 to 30
            // still the old 12:00 bell.
            sim::MessageBellArea::Bell want = old.value(n);
            if (n <= rows) {
                const QTime t = QTime::fromString(list[n - 1].time, QStringLiteral("HH:mm"));
                want = {t.hour(), t.minute(), 62};
            } else if (n <= sent) {
                want = {0, 0, 0};
            }
            QVERIFY2(bells.value(n) == want, qPrintable(QString::number(n)));
        }
        // One line stands for the whole list, however many bells were sent.
        QCOMPARE(rig.host.take(), QStringList{Rig::line("设置打铃时间成功")});
    }

    // A failure ends the list there; the bells before it stay sent.
    void bellListFailsPartWay()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Aimed at command 0x55 so that the first reply passes and the second carries status 1.
        rig.terminal().setFault({sim::Fault::Status, 1, -1, 0x55, 1});
        QVERIFY(!SetBells(*rig.s, kCaption, Bells(3), 6, kMachine));
        QCOMPARE(rig.heard(), 2);
        // The second reply was spoiled, not the bell; the third was never sent.
        QCOMPARE(Area(rig).bells().keys(), (QList<int>{1, 2}));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("设置打铃时间失败")});
    }

    void sectionAndGroupFailures()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // The count -1 keeps the fault in force, so it meets both commands.
        rig.terminal().setFault({sim::Fault::Status, 1, -1});
        QVERIFY(!SetDoorSection(*rig.s, kCaption, EveryDay(QTime(8, 0), QTime(9, 0)), kMachine));
        QVERIFY(!SetDoorGroup(*rig.s, kCaption, {2, {1, 0, 0, 0}}, kMachine));
        QCOMPARE(rig.host.take(), (QStringList{Rig::line("设置开门时间段失败"), Rig::line("设置组失败")}));
    }

    void doorSectionsByFirmware_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("taken");
        // In these rows an X8 model needs version 1.37 or later, and a version that is missing or
        // no number counts as too old; the other model is not held to its version.
        QTest::newRow("X8 1.36") << "X8K" << "V1.36.01" << false;
        QTest::newRow("X8 1.37") << "X8K" << "V1.37.00" << true;
        QTest::newRow("X8 2.01") << "X8G" << "V2.01.00" << true;
        QTest::newRow("X8, no number") << "X8K" << "Vab.cd" << false;
        QTest::newRow("X8, no version") << "X8K" << "" << false;
        QTest::newRow("other model, old version") << "XJ844" << "V1.00.00" << true;
    }
    void doorSectionsByFirmware()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(bool, taken);
        QCOMPARE(DoorSectionsTaken(model, version), taken);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include is needed because the
// Q_OBJECT class stands in a .cpp file.
QTEST_GUILESS_MAIN(TestBellDoorCommands)
#include "tst_belldoorcommands.moc"
