// Fuzzing of what the program reads from a USB disk: the binary files of
// every kind with their staff records and template entries, and the lines of
// records.csv. Nothing may read outside its input; a file's records must be
// what its size and header allow, and what was read must come back the same
// through the writers.

#include "UsbDiskFiles.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvel;

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool IsStaff(DiskFileKind kind)
{
    return kind == DiskFileKind::Staff28 || kind == DiskFileKind::Staff39 || kind == DiskFileKind::Staff82;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Copied, so that the sanitizer sees the exact end of the input.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    for (DiskFileKind kind : {DiskFileKind::KqRecords, DiskFileKind::Staff28, DiskFileKind::Staff39, DiskFileKind::Staff82,
                              DiskFileKind::Templates}) {
        const DiskFile file = ReadDiskFile(kind, input);
        if (!file.shape.ok) {
            Check(file.records.isEmpty());
            continue;
        }
        const qsizetype recordSize = DiskRecordSize(kind);
        Check(DiskHeaderSize(kind) + file.shape.held * recordSize == input.size());
        Check(file.records.size() == file.shape.toRead());
        for (const QByteArray& r : file.records) {
            Check(r.size() == recordSize);
            if (IsStaff(kind)) {
                UsbStaffRecord s = DecodeUsbStaffRecord(kind, r);
                Check(s.password.size() <= kDiskPasswordChars && (s.mgFlag == 1 || s.mgFlag == 3));
                // Whatever was read can be offered to the writer.
                s.further1 = s.further2 = 0;
                if (const auto again = EncodeUsbStaffRecord(kind, s))
                    Check(again->size() == recordSize);
            } else if (kind == DiskFileKind::Templates) {
                const auto again = EncodeUsbTemplateEntry(DecodeUsbTemplateEntry(r));
                Check(again && *again == r);
            }
        }
        // The records read make a file that reads back the same.
        const auto written = WriteDiskFile(kind, file.records);
        Check(written && ReadDiskFile(kind, *written).records == file.records);
    }

    const QString text = QString::fromLatin1(input);
    if (const auto records = ReadRecordsCsv(text)) {
        for (const CsvRecord& r : *records) {
            const QString line = CsvRecordLine(r, 1);
            Check(!CsvRecordsEnd(line) && SplitCsvRecord(line) == r);
        }
    }
    return 0;
}
