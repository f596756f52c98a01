#pragma once
// The record commands of the checked terminals (read all, read new, clear),
// real-time monitoring with its live record grid and counters and Timer1,
// the scheduled download with Timer3, and the unattended run.

#include "CommandTable.h"
#include "DownloadSchedule.h"
#include "RecordCommands.h"
#include "SqlGridModel.h"
#include "WindowServices.h"

#include <QIdentityProxyModel>
#include <QObject>

class QTableView;
class QTimer;

namespace quorvel {

class TRecordSink;

// The live record grid cxGrid1: the records stored while monitoring
// (MemRecord), one column per field, with captions the language files can
// replace (cxGrid1DBTableView1Column1 ..).
class LiveRecordGridModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    explicit LiveRecordGridModel(TMemRecord& records, QObject* parent = nullptr);

    static QStringList columnNames();
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    CaptionList captions_;
};

class DownloadCommands : public QObject {
    Q_OBJECT

public:
    // `exitCode` is the program's exit status, which the unattended run sets.
    DownloadCommands(WindowServices& w, TRecordSink& sink, int& exitCode, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Shows the live records in the grid of the real-time tab.
    void bindLiveGrid(QTableView* cxGrid1, TMemRecord& records);

    // Monitoring runs while its start command is disabled.
    bool monitoringOn() const;
    // What a record run takes with it: the language, the database, the
    // statuses, the download settings and, for a run while monitoring, the sink.
    RecordRunEnv recordRunEnv(bool monitoring) const;
    // The real-time tab came to the front, or another one did (which ends monitoring).
    void tabChanged(const QString& tab);
    // Ends monitoring, as the close does.
    void endMonitoring();
    // One of the counters E_IN, E_Out, E_Other by status index 0, 1, other.
    void countRecord(int statusIndex);

    // Reads the new records of every checked terminal and waits for the end;
    // sets the exit status (0 read, 1 the database failed, 2 a terminal failed,
    // or the terminal list, `listRead` false, could not be read whole).
    bool ReadAllMachinesUnattended(bool listRead);

    QTimer* timer1() const { return Timer1; }
    QTimer* timer3() const { return Timer3; }
    QString nextDownloadTime() const { return NextDownloadTime; }

public slots:
    void S_ReadRecClick();
    void S_ReadNewRecClick();
    void S_DelRecClick();
    void S_StartClick();
    void S_EndClick();
    void Timer1Timer();
    void Timer3Timer();
    void LoadAutoDownloadTimes();

signals:
    // The unattended run's records command has ended.
    void unattendedEnded();

private:
    bool runRecordCommand(RecordCommandKind kind);
    void recordsEnded(RecordCommandKind kind, const RecordRunOutcome& outcome, bool completed);
    void rearmMonitoring();

    WindowServices& w_;
    TRecordSink& sink_;
    int& exitCode_;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    DownloadSchedule schedule_;
    QString NextDownloadTime;
};

}  // namespace quorvel
