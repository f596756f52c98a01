// Fuzzing of what the program reads from template files and from terminals'
// user pages: the template-file decoder and the user-record parser of every
// layout and text form. Neither may read outside its input, and whatever the
// decoder takes must come back the same through the writer.

#include "TemplateFiles.h"
#include "UserRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Copied, so that the sanitizer sees the exact end of the input.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto t = DecodeTemplateFile(input)) {
        if (t->size() != kFingerprintTemplateSize)
            std::abort();
        const auto file = EncodeTemplateFile(*t);
        if (!file || DecodeTemplateFile(*file) != t)
            std::abort();
    }

    for (const UserLayoutInfo& info : UserLayouts()) {
        for (TextRegime regime : {TextRegime::Ansi, TextRegime::Utf8, TextRegime::GbkBig5}) {
            TMemUser mem;
            const auto users = DecodeUserRecords(info.layout, input, regime);
            if (ParseUserRecords(info.layout, input, regime, mem) != users.has_value())
                std::abort();
            if (!users)
                continue;
            if (users->size() > info.perPage || mem.rowCount() != users->size())
                std::abort();
            for (const TerminalUserRecord& u : *users) {
                // Whatever was read can be offered to the writer.
                const auto again = EncodeUserRecord(info.layout, u, regime);
                if (again && again->size() != info.size)
                    std::abort();
            }
        }
    }
    return 0;
}
