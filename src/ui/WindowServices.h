#pragma once
// What a command area's handlers get of the main window: the shared state
// (settings, database, terminal list, language), the frame's views (log memo,
// status text, progress, stop button) and the one operation at a time. A
// handler unit holds this interface, never the window itself.

#include "BatchRunner.h"
#include "Database.h"
#include "Language.h"
#include "Operation.h"
#include "Prompter.h"
#include "Settings.h"
#include "TerminalList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDialog;
class QWidget;

namespace quorvel {

class TWindowHost;

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // The parent of boxes and dialogs.
    virtual QWidget* window() = 0;
    virtual Prompter& prompter() = 0;
    virtual const Language& language() const = 0;
    virtual const TFontSet& fontSet() const = 0;
    virtual QString infoCaption() const = 0;
    virtual QString confirmCaption() const = 0;
    virtual TDM& dm() = 0;
    // The database opened at start-up (and was not replaced since).
    virtual bool databaseOpen() const = 0;
    virtual ProgramSettings& programSettings() = 0;
    virtual QString settingsPath() const = 0;
    virtual quint16 commPasswordKey() const = 0;
    virtual QDateTime now() const = 0;
    // Shows a modal dialog (tests drive dialogs through a runner of their own).
    virtual int runDialog(QDialog& dialog) = 0;
    virtual QAction* action(const QString& name) const = 0;
    // The object name of the ribbon tab in front.
    virtual QString currentTab() const = 0;

    virtual TerminalListModel& terminals() = 0;
    virtual int CountCheckedTerminals() = 0;
    virtual int selectedRow() const = 0;
    virtual void selectRow(int index) = 0;

    virtual void appendLog(const QString& line) = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setProgress(int position, int maximum) = 0;
    virtual void setStopEnabled(bool enabled) = 0;
    // Ribbon, terminal list and group tree, while a run must not be disturbed.
    virtual void setWindowLocked(bool locked) = 0;

    virtual bool operationRunning() const = 0;
    virtual QString busyText() const = 0;
    virtual BatchEnv batchEnv() const = 0;
    virtual TWindowHost& host() = 0;
    virtual OperationThread& operations() = 0;
    // Starts work on the operation thread; `ended` runs on this thread when it
    // is over (completed false when it ended by an exception). False when
    // another operation runs.
    virtual bool startOperation(std::function<void(OperationContext&)> work, std::function<void(bool completed)> ended) = 0;
    // The configured time-outs and port back on the link (at once, or when the running operation ends).
    virtual void applyLinkSettings() = 0;
    // The device family from the models in the list, with the ribbon following it.
    virtual void detectDeviceFamily() = 0;
};

// What the operator is shown of a database failure: with the connection
// closed (a database change that failed) the language file's database
// message, since the driver would only say that it is not loaded; else `error`.
QString DatabaseFailureText(const TDM& dm, const Language& lang, const QString& error);

// The checked rows a run takes with it, with their captions for the question.
struct CheckedRun {
    QList<BatchRow> rows;
    QStringList captions;
};

// The common start of a run over the checked terminals: the busy refusal, the
// Msg40 refusal when nothing is checked and, when `ask` is set, the Msg00
// question with the checked captions (and the busy test again, since the
// question waited). Refusals are shown only when `ask` is set. False when the
// run does not start.
bool TakeCheckedRun(WindowServices& w, CheckedRun& run, bool ask = true, bool cancelDefault = false);

// The common start of a command on the row selected in the list: false for
// none; for a face terminal unless faceServed (with the Msg99 box); and while
// another operation runs (with the busy box).
bool TakeSelectedRow(WindowServices& w, BatchRow& row, bool faceServed = false);

// The start of a test command on the first terminal of the list, checked or
// not: false without a terminal (silently) or while a run goes on (with the
// busy text).
bool TakeFirstRow(WindowServices& w, BatchRow& row);

}  // namespace quorvel
