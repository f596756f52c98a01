#pragma once
// The record commands over the checked terminals: read all records, read the
// new ones, clear the terminals' records, and the same reading for the
// unattended run, the monitoring pass and the scheduled download. Like the
// batch runner it takes the rows as values, runs on the operation thread and
// reports rows through a BatchRowHost; nothing here touches a widget.

#include "BatchRunner.h"
#include "RecordDownload.h"
#include "Schema.h"

#include <QList>
#include <QString>

namespace quorvel {

enum class RecordCommandKind {
    ReadAll,     // S_ReadRec
    ReadNew,     // S_ReadNewRec
    Clear,       // S_DelRec
    Unattended,  // the unattended run: read new, no questions
    Monitor,     // one monitoring pass: read new, quietly
    Scheduled,   // the scheduled download: read new, every step logged
};

struct RecordRunEnv {
    BatchEnv batch;
    QString connection;  // the database, opened again on the operation thread
    StatusCache status;
    RecordDownloadSettings download;
    RecordSink* sink = nullptr;  // monitoring only
    // The row image of a monitored terminal in a given state (0 offline, 1 online, 2 online with its flag).
    std::function<void(quint64 key, int state)> terminalState;
};

struct RecordRunOutcome {
    bool stopped = false;
    bool databaseFailed = false;
    int failed = 0;  // terminals that could not be read (or cleared)
    int served = 0;
};

RecordRunOutcome RunRecordRows(OperationContext& ctx, BatchRowHost& rows, RecordCommandKind kind,
                               const QList<BatchRow>& checked, const RecordRunEnv& env);

}  // namespace quorvel
