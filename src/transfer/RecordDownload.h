#pragma once
// Downloading attendance records from the terminal being served into
// Checkinout: the counters, the pages of command 0x40 with their repeats, the
// storing of each page in one transaction, and only then the report to the
// terminal of what was taken (or the clearing of everything). Face terminals
// deliver their records through the face SDK instead.
//
// The caller has loaded CurMachine (RecTimeSeconds, Repaired), opened the link
// and read model and version. The routines run on the operation thread with a
// database connection of that thread, and write their own log lines.
// While monitoring, what the main window shows of each stored record is handed
// to a RecordSink; a sink that fails never stops a page from being stored and
// marked.

#include "CountCommands.h"
#include "Database.h"
#include "MemTables.h"
#include "RecordStore.h"
#include "Schema.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace quorvel {

// The pop-up notice of one record.
struct RecordNotice {
    QString text;  // StaffID + id, StaffName + name, StaffDept + dept, StaffDuty + duty, CR LF between
    QSize size;    // 250 x 150, face records 270 x 170
    QImage icon;   // the staff photo, "NoPhoto.bmp", or null when neither could be loaded
};

// What the main window implements for monitoring. Called on the operation
// thread: queue the work to the GUI thread.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // A row for the live grid (MemRecord); false when it could not be posted,
    // which leaves out the counter, the notice and the speech of that record.
    virtual bool recordRow(const MemRecordRow& row) = 0;
    // Status index 0 counts in E_IN, 1 in E_Out, anything else in E_Other.
    virtual void countRecord(int statusIndex) = 0;
    virtual void notice(const RecordNotice& notice) = 0;
    // The text for the speech slot: department, a blank, name.
    virtual void speak(const QString& text) = 0;
};

struct RecordDownloadSettings {
    bool AutoDelRec = false;
    bool EnableTTS = false;
    QString programDir;  // where "NoPhoto.bmp" lies and the notice's work files go
};

// The page read request: mode, count.
enum UserPageMode : quint8 {
    PageAllNext = 0x00,
    PageAllFirst = 0x01,
    PageNewNext = 0x02,
    PageAgain = kPageAgain,
};

// One page exchange: the request with its repeats (mode 0x10, at most four
// sendings; a failure without any reply ends it at once). The records of the
// reply on success, checked against the count asked and the reply's length.
RecordPage ExchangeRecordPage(CommandSession& s, qint64 machineSid, quint8 mode, int count);

// RecStatus of the terminal in FingerClient (QryRecStatus, by Clientid); 0
// when it has no row or the column cannot be read.
int RecStatusOf(const QSqlDatabase& db, qint64 clientId);

class RecordDownload {
public:
    // sensorid: CurClientNumberText, stored as Checkinout.Sensorid. recStatus:
    // the terminal's RecStatus. sink may be null (nothing is shown). The
    // session's monitoring flag says whether real-time monitoring is on.
    RecordDownload(CommandSession& session, TDM& db, const StatusCache& status, RecordDownloadSettings settings,
                   QString sensorid, int recStatus, RecordSink* sink = nullptr);

    bool ReadNewRecords(const QString& caption, qint64 machineSid);
    bool ReadAllRecords(const QString& caption, qint64 machineSid);
    bool ReadNewRecordsFace(const QString& caption, qint64 machineSid);
    bool ReadAllRecordsFace(const QString& caption, qint64 machineSid);

    // Stores the records of one page in one transaction and shows them while
    // monitoring. pageCount is the count the request asked for (pages of 10
    // and more raise no notice and no speech). False, with nothing stored,
    // when the database refused a record for any reason but "already stored".
    bool StoreRecords(const QString& caption, const QList<AttRecord>& records, int pageCount);
    // One record of the face SDK; false when the database refused it.
    bool StoreFaceRecord(qint32 userId, const QString& recTime, qint32 reason);

    int TransferTotal = 0;
    int TransferOk = 0;

private:
    struct Shown {
        int statusIndex = 0;
        int attFlag = 0;
        int workType = 0;
        bool openDoor = false;
        QString userid;
        QString time;
    };
    // The writer of the download under way, for as long as it runs.
    struct WriterScope {
        WriterScope(CheckinoutWriter*& slot, CheckinoutWriter& writer) : slot_(slot) { slot_ = &writer; }
        ~WriterScope() { slot_ = nullptr; }
        WriterScope(const WriterScope&) = delete;
        WriterScope& operator=(const WriterScope&) = delete;
        CheckinoutWriter*& slot_;
    };
    PageStore storeRows(const QList<CheckinoutRow>& rows);
    bool readFace(const QString& caption, qint64 machineSid, bool all);
    void show(const Shown& r, bool face, bool notify);
    bool failPage(const QString& caption, bool log);
    void finishRepair(const QString& caption, int mode);

    CommandSession& s_;
    TDM& db_;
    const StatusCache& status_;
    RecordDownloadSettings settings_;
    QString sensorid_;
    int recStatus_ = 0;
    RecordSink* sink_ = nullptr;
    CheckinoutWriter* writer_ = nullptr;
};

// The picture file for the notice of a staff member: "NoPhoto.bmp" of the
// program folder when picture is empty; otherwise the picture saved as
// "TempPic.jpg", turned into "TempPic.bmp" (the JPEG is deleted) and that path.
// Empty when the picture cannot be read or written.
QString PreparePopupPhoto(const QString& programDir, const QByteArray& picture);
// "TempPic.bmp" of the program folder turned into "TempPic.jpg" (the bitmap is
// deleted); the path of the JPEG, empty when it could not be made.
QString ConvertTempPicToJpeg(const QString& programDir);

}  // namespace quorvel
