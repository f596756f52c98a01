#pragma once
// Staff rights: the terminals a staff member is registered on, one UserPower
// row (Userid, ClientNumber, PowerFlag) per terminal. Terminal numbers travel
// as the texts FingerClient and UserPower keep. Each change runs in one
// transaction: all of it is written or none of it.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

struct RightsTerminal {
    QString clientNumber;
    QString clientName;
};

// The terminals of one terminal group (FingerClient.Floorid), in the database's order of Clientnumber.
bool TerminalsOfGroup(const QSqlDatabase& db, int floorId, QList<RightsTerminal>& terminals, QString* error);

// The terminal numbers of a staff member's rights, ordered by ClientNumber.
bool RightsOf(const QSqlDatabase& db, const QString& userid, QStringList& clientNumbers, QString* error);

// Whether two terminal numbers name one terminal: the same text, or the same
// number written differently ("07" and "7").
bool SameClientNumber(const QString& a, const QString& b);

// Gives each staff member exactly these terminals (PowerFlag 0).
bool SetStaffRights(const QSqlDatabase& db, const QStringList& userids, const QStringList& clientNumbers,
                    QString* error);

// Gives each staff member other than the source the source's Groupid,
// UserFlag and rights (same ClientNumber and PowerFlag); `step` runs once per
// staff member given, the source included.
bool CopyStaffRights(const QSqlDatabase& db, const QString& source, const QStringList& userids,
                     const std::function<void()>& step, QString* error);

}  // namespace quorvel
