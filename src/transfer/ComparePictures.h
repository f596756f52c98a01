#pragma once
// The comparison pictures of one terminal: their list, with the staff
// member's name and department, and the download of single pictures into the
// program's AttPic folder as "<user id>_<yyyyMMddHHmmss>.jpg".
//
// The caller has loaded CurMachine and opened the link. Runs on the operation
// thread with a database connection of that thread (for the staff names) and
// writes its own log lines; the stop request ends it between pages and
// packets. The rows of the list are handed back, for the window to show.

#include "Commands.h"
#include "MemTables.h"
#include "PictureCommands.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The most one picture may take; a terminal that sends more fails the download.
inline constexpr qsizetype kMaxCompareImageBytes = 1024 * 1024;

class ComparePictures {
public:
    ComparePictures(CommandSession& session, QSqlDatabase db);

    // The count (0x2A), then the list in pages of at most 50 (0x2B) into rows.
    // The rows of the pages read stay when a later page fails.
    bool ReadCompareImageList(const QString& caption, qint64 machineSid);
    // The picture of the key (18 hexadecimal digits) in packets (0x2C), written
    // to file once it is complete (an existing file is replaced). Nothing is
    // written on failure.
    bool ReadCapturedImage(const QString& caption, const QString& key, qint64 machineSid, const QString& file);

    // The row of one list entry: user id, time, its seconds as 8 hexadecimal
    // digits, and the name and department when exactly one staff member has the id.
    MemAttPicRow CompareImageRow(const CompareImageKey& key) const;

    QList<MemAttPicRow> rows;
    // The pictures on the terminal, and the list entries taken.
    int TransferTotal = 0;
    int TransferOk = 0;
    // The list's gauge: position and maximum; called on the operation thread.
    std::function<void(int position, int maximum)> progress;

private:
    CommandSession& s_;
    QSqlDatabase db_;
};

// The key of a list row: its user id as 10 hexadecimal digits and its
// seconds; nothing when the row's texts are not a user id and 8 digits.
std::optional<QString> CompareImageRowKey(const MemAttPicRow& row);
// The picture file of a list row: folder + "/" + user id + "_" + time as
// "yyyyMMddHHmmss" + ".jpg", both made from the parsed values; empty when the
// row's id is not a number or its time not a date and time.
QString CompareImageFile(const QString& folder, const MemAttPicRow& row);

}  // namespace quorvel
