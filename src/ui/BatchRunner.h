#pragma once
// The loop that applies one terminal command to every checked terminal, one
// after the other, on the operation thread. It gets the rows as values when
// the run starts and reports through hosts: log lines, status and progress
// through the operation's host, row marks and cached columns through a row
// host, which the window applies on its own thread.
//
// A member is a terminal command routine over the command session and the
// loaded CurMachine; the loop loads CurMachine from the row (never from the
// database), opens and closes the link and marks the row by the outcome.
// Nothing here touches a widget.

#include "Commands.h"
#include "TerminalRegistry.h"

#include <QList>
#include <QString>

#include <functional>

namespace quorvel {

// Reports of a run that change the terminal list. Called on the operation thread.
class BatchRowHost {
public:
    virtual ~BatchRowHost() = default;
    virtual void markRow(quint64 key, bool online) = 0;
    virtual void setRowColumn(quint64 key, int column, const QString& text) = 0;
    // Shows an information box and returns once the operator closed it (or
    // the operation was asked to stop).
    virtual void tellOperator(OperationContext& ctx, const QString& text) = 0;
};

// One checked row as the run saw it when it started.
struct BatchRow {
    quint64 key = 0;
    TerminalRow row;
};

using TerminalCommand = std::function<bool(CommandSession& s, const QString& caption, qint64 machineSid)>;
// A read that a column of the row caches: an empty cache is filled on success.
using CachedRead = std::function<bool(CommandSession& s, const QString& caption, qint64 machineSid, QString& cache)>;

// A test of a member after its feature test, on the open link.
enum class MemberGate {
    Pass,
    Refused,  // logged with Msg99 and the model name; the row keeps its marks
    Failed,   // a read failed: handled like a failed model read (row offline)
};
using TerminalGate = std::function<MemberGate(CommandSession& s, const QString& caption, qint64 machineSid)>;

struct BatchMember {
    enum class Kind {
        Settings,    // skips face terminals; model read and feature test first; stoppable
        Initialise,  // serves face terminals; no model read; stoppable
        SyncTime,    // serves face terminals; reads the model again; cannot be stopped
    };
    Kind kind = Kind::Settings;
    QString startText;
    QString doneText;
    int feature = 0;                // the model feature the command needs; 0 none
    bool firmwareAfterModel = false;
    bool onlineWhenLacking = false;  // a model without the feature is marked online
    TerminalGate gate;               // Settings: after the feature test; none: pass
    TerminalCommand command;
    TerminalCommand faceCommand;     // Initialise and SyncTime; none: the face terminal fails

    bool stoppable() const { return kind != Kind::SyncTime; }
    // Initialise and time synchronisation lock the ribbon, the list and the group tree.
    bool locksWindow() const { return kind != Kind::Settings; }
    // The initialise confirmation answers Cancel to a plain Enter.
    bool cancelDefault() const { return kind == Kind::Initialise; }
};

// Plain values a run takes with it.
struct BatchEnv {
    Language lang;
    int deviceFamily = 0;  // BaseSet.DeviceType when the run started
    CachedRead readModel;     // column 9; default: ReadModelCached
    CachedRead readFirmware;  // column 10; default: ReadFirmwareCached
};

struct BatchOutcome {
    bool stopped = false;
    int served = 0;  // checked rows the progress bar counted
};

// Loads CurMachine from a row, all fields at once: false (CurMachine then
// untouched) when the number, the machine number, the link mode or the device
// type is not a whole number, or the machine number does not fit the frame's 4 bytes.
bool LoadMachineFromRow(TMachineInfo& m, const TerminalRow& row);

BatchOutcome RunBatchRows(OperationContext& ctx, BatchRowHost& rows, const BatchMember& member,
                          const QList<BatchRow>& checked, const BatchEnv& env);

// Connects to one terminal once after it was stored: row online when the link
// opens (offline again when a frame terminal's model cannot be read), offline
// with the Msg42 line when it does not. waitBeforeMs lets an inbound terminal
// connect first. True when the link opened.
bool CheckTerminalRow(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row, const BatchEnv& env,
                      int waitBeforeMs = 0);

// Loads the terminal of a row and opens its link; when it does not open (or
// the row names no usable terminal): the Msg42 line, the row offline, LinkBusy
// clear, false. The row's marks are left alone when it opens.
bool OpenRowLink(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row, const BatchEnv& env);

// Whether a command needs its model feature or runs only on models without it.
enum class FeatureSense { Needed, Excluded };

// The start of a command on the terminal selected in the list: loads it from
// its row, opens the link (Msg42 and offline when it does not open), marks it
// online, reads the model and, with readFirmware, the version through the
// row's caches (offline when a read fails) and tests the feature (Msg99 and
// the model name when the model does not qualify). True with the link open
// when the command may run; otherwise the link is closed and LinkBusy clear.
bool OpenSelectedTerminal(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row, const BatchEnv& env,
                          int feature, bool readFirmware, FeatureSense sense = FeatureSense::Needed);

// The model and version reads with their row caches.
bool ReadModelCached(CommandSession& s, const QString& caption, qint64 machineSid, QString& cache);
bool ReadFirmwareCached(CommandSession& s, const QString& caption, qint64 machineSid, QString& cache);
// Reads through a row's cached column, ColModelName or ColFirmware, with
// `read` (none: ReadModelCached or ReadFirmwareCached); a cache that changed
// goes back to the row.
bool ReadRowCache(CommandSession& s, BatchRowHost& rows, const BatchRow& r, int column, const CachedRead& read,
                  const QString& caption, qint64 machineSid, QString& cache);

}  // namespace quorvel
