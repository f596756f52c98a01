#pragma once
// The exchange table of the command-routine tests: one routine's rows for
// success and for each way of failing, with the bytes it must send and the
// text it must write, and the check that its text comes from the language
// file under its key.

#include "CommandRigs.h"
#include "SimTerminal.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(sim::Fault::Kind)
Q_DECLARE_METATYPE(quorvel::CommandFailure)

namespace testing {

// A routine's text: its key in section "Message" and the built-in default.
struct TextRef {
    const char* key = nullptr;
    const char* text = nullptr;
};

inline void ExchangeColumns()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<sim::Fault::Kind>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quorvel::CommandFailure>("failure");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
}

// Success, no reply, a wrong reply code, status 1 (taken as success by a
// routine that tests no status), and a reply one byte short of what it decodes.
inline void ExchangeRows(const char* routine, const QByteArray& wire, TextRef success, TextRef failure, int decoded,
                         bool checksStatus = true)
{
    using F = sim::Fault;
    using quorvel::CommandFailure;
    const auto row = [&](const char* outcome, F::Kind fault, int value, bool ok, CommandFailure why) {
        const TextRef t = ok ? success : failure;
        QTest::newRow(qPrintable(QString::fromLatin1(routine) + QLatin1Char('/') + QLatin1String(outcome)))
            << QString::fromLatin1(routine) << wire << fault << value << ok << why
            << QString::fromLatin1(t.key ? t.key : "") << QString::fromUtf8(t.text ? t.text : "");
    };
    row("success", F::None, 0, true, CommandFailure::None);
    row("no reply", F::NoReply, 0, false, CommandFailure::NoReply);
    row("wrong reply code", F::WrongCode, 2, false, CommandFailure::WrongReply);
    if (checksStatus)
        row("status 1", F::Status, 1, false, CommandFailure::BadStatus);
    else
        row("status 1 is taken", F::Status, 1, true, CommandFailure::None);
    if (decoded > 0)
        row("short reply", F::ShortData, decoded - 1, false, CommandFailure::ShortReply);
}

// Runs the routine again with a language file that holds its text as "<key>",
// and checks that this is the one line it writes after linePrefix.
inline void CheckKeyedLine(SessionRig& rig, const std::function<bool(quorvel::CommandSession&)>& run, bool ok,
                           const QString& key, const QString& linePrefix)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Keys.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Message]\r\n" + key.toLatin1() + "=<" + key.toLatin1() + ">\r\n");
    f.close();
    quorvel::Language keyed(dir.path());
    keyed.setCurrent(QStringLiteral("Keys"));
    quorvel::CommandSession s(*rig.ctx, keyed);
    QCOMPARE(run(s), ok);
    QCOMPARE(rig.host.take(), QStringList{linePrefix + QLatin1Char('<') + key + QLatin1Char('>')});
}

}  // namespace testing
