#pragma once
// The files a terminal and the program exchange through a USB disk. Every
// binary file is a header with a 3-byte record count followed by records of
// one size; numbers are big-endian:
//
//   file                       header                 record
//   KQ records (bak.kq, *KQ*)  count                  14 bytes, the attendance record (RecordStore.h)
//   bak.yg2                    count                  28-byte staff record
//   bak.yg5                    count                  39-byte staff record
//   YG                         A5 01 25, then count   82-byte staff record
//   ZW, bak.zw                 count                  344 bytes: user id (5), finger 1..10 (1), template (338)
//
// Staff records (offsets):
//   field              28      39      82
//   user id            0-4     0-4     0-4     40 bits
//   password           5-7     5-8     5-7     packed code of 3 or 4 bytes (PackedCode.h)
//   card number        8-11    9-12    8-11    FF FF FF FF: none
//   name               12-21   13-32   12-75   ANSI text / 10 UTF-16 units high byte first / UTF-8, to the first 0
//   department         22      33      76
//   group              23      34      77
//   verification mode  24      35      78
//   two further bytes  25-26   36-37   79-80   0 when written
//   privilege          27      38      81      0xC0 and above: administrator
//
// The size of a file is checked against its header before any record is
// read: it must be the header and whole records. A count above the records
// the file holds makes a short file: what it holds is read, and the caller
// says so. Records past the count are not read.
//
// records.csv is a text file: a header line that holds a ",", then one record
// a line (fields separated by ","; the third is the user id, the sixth the
// date, the seventh the time, and everything after the eleventh "," the status
// index), up to the first line that is empty or begins with ",".

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

enum class DiskFileKind { KqRecords, Staff28, Staff39, Staff82, Templates };

inline constexpr qsizetype kDiskCountSize = 3;
inline constexpr qsizetype kDiskTemplateEntrySize = 344;
inline constexpr quint32 kDiskMaxCount = 0xFFFFFF;
inline constexpr qsizetype kDiskNameBytes = 64;  // a staff name keeps at most this much ANSI text
inline constexpr int kDiskPasswordChars = 10;

qsizetype DiskHeaderSize(DiskFileKind kind);
qsizetype DiskRecordSize(DiskFileKind kind);

// What a file's size and header say, before any record is read.
struct DiskFileShape {
    bool ok = false;  // the size is the header and whole records
    DiskFileKind kind = DiskFileKind::KqRecords;
    quint32 count = 0;  // as the header says
    qint64 held = 0;    // whole records in the file
    qint64 toRead() const { return qMin<qint64>(count, held); }
    bool isShort() const { return held < qint64(count); }
    // Where record i starts.
    qint64 recordAt(qint64 i) const { return DiskHeaderSize(kind) + i * DiskRecordSize(kind); }
};
// size: the file's size; head: its first bytes (the whole header when the file has one).
DiskFileShape DiskFileShapeOf(DiskFileKind kind, qint64 size, QByteArrayView head);

// The header of a file of `count` records.
QByteArray DiskFileHeader(DiskFileKind kind, quint32 count);

// A whole file: its shape and the records it gives (toRead() of them).
struct DiskFile {
    DiskFileShape shape;
    QList<QByteArray> records;
};
DiskFile ReadDiskFile(DiskFileKind kind, QByteArrayView content);
// The header and the records; nothing for more than kDiskMaxCount records or
// a record of another size.
std::optional<QByteArray> WriteDiskFile(DiskFileKind kind, const QList<QByteArray>& records);

// One staff record as values.
struct UsbStaffRecord {
    quint64 userId = 0;
    QString name;
    QString password;  // decimal digits; empty: none
    quint64 card = 0;  // 0: none
    int mgFlag = 1;    // 3 administrator, else 1
    quint8 department = 0;
    quint8 group = 0;
    quint8 verifyMode = 0;
    quint8 further1 = 0;  // read and not stored; written 0
    quint8 further2 = 0;

    bool operator==(const UsbStaffRecord&) const = default;
};

// Decodes a staff record of the file kind; `record` holds the kind's record size.
UsbStaffRecord DecodeUsbStaffRecord(DiskFileKind kind, QByteArrayView record);

enum class UsbStaffRefusal { None, UserId, Password, Card };
// The bytes of a staff record: the name cut to its field on a character
// boundary, the further bytes 0, the privilege 0xC0 for an administrator
// and 0x40 otherwise, with 0x10 added for a card whose first byte is not 0.
// Nothing, with *why set, for a user id of 0 or above 40 bits, a password
// the field cannot hold or a card above 32 bits (or all ones, read as none).
std::optional<QByteArray> EncodeUsbStaffRecord(DiskFileKind kind, const UsbStaffRecord& staff,
                                               UsbStaffRefusal* why = nullptr);

// One template entry.
struct UsbTemplateEntry {
    quint64 userId = 0;
    int finger = 0;  // 1..10 in a good entry; any byte value as read
    QByteArray data;  // 338 bytes
    bool operator==(const UsbTemplateEntry&) const = default;
};
UsbTemplateEntry DecodeUsbTemplateEntry(QByteArrayView entry);
// Nothing for a template of another size than 338 bytes or a user id above 40 bits.
std::optional<QByteArray> EncodeUsbTemplateEntry(const UsbTemplateEntry& entry);

// records.csv.
struct CsvRecord {
    QString userId;
    QString date;
    QString time;
    QString status;  // the rest of the line after the eleventh ","
    bool operator==(const CsvRecord&) const = default;
};
bool CsvHeaderOk(const QString& line);
// The line ends the records: empty or beginning with ",".
bool CsvRecordsEnd(const QString& line);
// The fields of a record line; missing fields are empty.
CsvRecord SplitCsvRecord(const QString& line);
// A record line: the record's number first (a line may not begin with ","),
// the other fields that are not read empty.
QString CsvRecordLine(const CsvRecord& record, int number);
// The records of a whole file's text; nothing when its header is refused.
std::optional<QList<CsvRecord>> ReadRecordsCsv(const QString& text);

}  // namespace quorvel
