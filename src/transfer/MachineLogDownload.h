#pragma once
// Downloading the terminal's operation log into UserCtrlLog: pages of 8
// entries (command 0x13) until a short page, storing only the entries later
// than the newest one already stored for that terminal.
//
// The caller has loaded CurMachine, opened the link and checked the model.
// Runs on the operation thread with a database connection of that thread and
// writes its own log lines; the stop request ends it between pages.

#include "Commands.h"
#include "LogCommands.h"
#include "MachineLog.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace quorvel {

class MachineLogDownload {
public:
    // clientId: the terminal's machine number in decimal (UserCtrlLog.Clientid).
    MachineLogDownload(CommandSession& session, QSqlDatabase db, QString clientId);

    // True when the log was read to its end.
    bool DownloadMachineLog(const QString& caption, qint64 machineSid);

    // Stores the entries of one page that are later than lastTime (all of them
    // when there is none), in one transaction. False, with nothing of the page
    // stored, when the database refused one.
    bool SaveMachineLogPage(const QList<MachineLogEntry>& entries, const std::optional<QDateTime>& lastTime);

    // Entries received, and entries taken (stored or already stored).
    int TransferTotal = 0;
    int TransferOk = 0;
    // The download ended because the database refused; the terminal answered.
    bool DatabaseFailed = false;
    QString databaseError;

private:
    bool fail(const QString& caption);
    bool failDatabase(const QString& caption, const QString& error);

    CommandSession& s_;
    QSqlDatabase db_;
    QString clientId_;
};

// The download with a connection of the calling thread to the database the
// connection string names; when it does not open, the database's text and the
// failure text are logged and nothing is sent.
bool DownloadMachineLog(CommandSession& s, const QString& connection, const QString& caption, qint64 machineSid);

// The stored row of one entry; nothing when its time is no date.
std::optional<MachineLogRow> MachineLogRowOf(const QString& clientId, const MachineLogEntry& entry);

}  // namespace quorvel
