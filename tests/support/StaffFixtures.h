#pragma once
// What the staff-transfer tests share: the staff a simulated terminal keeps
// (fingerprints, cards, passwords, Chinese names), the rows a backup makes of
// them, and the database rows and terminal requests as comparable texts.

#include "Database.h"
#include "TemplateFiles.h"
#include "TerminalSimulator.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <algorithm>

namespace testing::staff {

using quorvel::TDM;

inline const QString kClient = QStringLiteral("1");

// A 338-byte template that holds the bytes the file form escapes.
inline QByteArray Template(quint64 id, int finger)
{
    QByteArray t(quorvel::kFingerprintTemplateSize, char(0));
    for (int i = 0; i < t.size(); ++i)
        t[i] = char((i * 7 + id * 13 + finger) & 0xFF);
    t[3] = char(0xC0);
    t[4] = char(0xDB);
    return t;
}

// Staff of every kind: with and without card, password and templates,
// administrators and ordinary users, names of two Chinese characters and digits.
inline QList<sim::StaffMember> Staff(int n, quint64 firstId = 1)
{
    static const QStringList surnames{QStringLiteral("张"), QStringLiteral("李"), QStringLiteral("王"),
                                      QStringLiteral("赵")};
    QList<sim::StaffMember> out;
    for (int i = 0; i < n; ++i) {
        sim::StaffMember m;
        m.id = firstId + quint64(i);
        m.name = surnames[i % surnames.size()] + QStringLiteral("工") + QString::number(i);
        if (i % 3 != 0)
            m.card = quint32(100000 + i);
        m.password = i % 4 == 0 ? QString() : i % 4 == 1 ? QStringLiteral("0123") : QString::number(1000 + i);
        m.privilege = i % 5 == 0 ? 3 : 1;
        m.department = quint8(i % 7);
        m.group = quint8(i % 4);
        m.verifyMode = quint8(i % 3);
        if (i % 3 == 1)
            m.fingers[0] = Template(m.id, 1);
        if (i % 3 == 2) {
            m.fingers[0] = Template(m.id, 1);
            m.fingers[9] = Template(m.id, 10);
        }
        out << m;
    }
    return out;
}

inline QString Null(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// Every row of a statement, its columns joined by "|", sorted.
inline QStringList Rows(TDM& dm, const QString& sql)
{
    QSqlQuery q = dm.query();
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next()) {
        QStringList cols;
        for (int c = 0; c < q.record().count(); ++c)
            cols << Null(q.value(c));
        out << cols.join(u'|');
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline const QString kStaffColumns = QStringLiteral("Select Userid, Name, Cardnum, Pwd, Groupid, MgFlag, UserFlag, Deptid from Userinfo");
inline const QString kRights = QStringLiteral("Select Userid, ClientNumber, PowerFlag from UserPower");

// The staff rows a backup makes of the terminal's members.
inline QStringList ExpectedStaff(const QList<sim::StaffMember>& members)
{
    QStringList out;
    for (const sim::StaffMember& m : members) {
        out << QStringList{QString::number(m.id), m.name, m.card ? QString::number(*m.card) : QStringLiteral("<null>"),
                           m.password.isEmpty() ? QStringLiteral("<null>") : m.password, QString::number(m.group),
                           QString::number(m.privilege), QString::number(m.verifyMode), QStringLiteral("<null>")}
                   .join(u'|');
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline QStringList ExpectedRights(const QList<sim::StaffMember>& members, const QString& client = kClient)
{
    QStringList out;
    for (const sim::StaffMember& m : members)
        out << QString::number(m.id) + u'|' + client + u'|' + QString::number(m.privilege);
    std::sort(out.begin(), out.end());
    return out;
}

// The data of every request of one command, in hexadecimal.
inline QStringList Requests(const sim::Terminal& t, quint8 command)
{
    QStringList out;
    for (const sim::Request& r : t.requests()) {
        if (r.command == command)
            out << QString::fromLatin1(r.data.toHex());
    }
    return out;
}

inline bool Exec(TDM& dm, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q = dm.query();
    bool ok = q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    ok = ok && q.exec();
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return ok;
}

// The members as the database keeps them: their Userinfo rows (Deptid from
// the department byte, UserFlag from the verification mode, MgFlag from the
// privilege), a right on each client, and their template files.
inline bool StoreStaff(TDM& dm, const QList<sim::StaffMember>& members, const QStringList& clients,
                       const QString& programDir)
{
    for (const sim::StaffMember& m : members) {
        const QString id = QString::number(m.id);
        auto textOrNull = [](const QString& t) { return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t); };
        if (!Exec(dm,
                  QStringLiteral("Insert into Userinfo(Userid,Name,Cardnum,Pwd,Groupid,MgFlag,UserFlag,Deptid) "
                                 "values(?,?,?,?,?,?,?,?)"),
                  {id, m.name, textOrNull(m.card ? QString::number(*m.card) : QString()), textOrNull(m.password),
                   int(m.group), m.privilege, int(m.verifyMode), int(m.department)}))
            return false;
        for (const QString& c : clients) {
            if (!Exec(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                      {id, c, m.privilege}))
                return false;
        }
        for (int f = 0; f < 10; ++f) {
            if (!m.fingers[f].isEmpty()
                && !quorvel::SaveTemplateFile(
                    quorvel::TemplateFilePath(programDir, m.id, f, quorvel::TemplateKind::Fingerprint), m.fingers[f],
                    quorvel::TemplateKind::Fingerprint))
                return false;
        }
    }
    return true;
}

// Each template file in the folder equals the member's template on the
// terminal, and there is no other file.
inline void VerifyTemplates(const QString& folder, const QList<sim::StaffMember>& members)
{
    QStringList expected;
    for (const sim::StaffMember& m : members) {
        for (int f = 0; f < 10; ++f) {
            if (m.fingers[f].isEmpty())
                continue;
            const QString name = QStringLiteral("%1_%2.kor").arg(m.id).arg(f);
            expected << name;
            const auto t = quorvel::ReadTemplateFile(QDir(folder).filePath(name), quorvel::TemplateKind::Fingerprint);
            QVERIFY2(t && *t == m.fingers[f], qPrintable(name));
        }
    }
    expected.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
}

}  // namespace testing::staff
