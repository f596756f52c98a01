// A state file is one JSON object; each top-level key belongs to one command
// area, which reads it in its load() and describes it in its stateKeys() (the
// text quorvel_sim --help prints). A key left out keeps the terminal's
// default; a key no area takes, or a value out of range, refuses the file.
//
//   machine        machine number (default 1)
//   model          model name, up to 8 characters (default "X628")
//   firmware       {"version": "V2.08.80", "bytes": "FF FF FF FF FF FF FF FF 00 12"}:
//                  the 18 data bytes of the version block, as text and then
//                  the 10 bytes after it in hexadecimal
//   records        a number of made-up records, or a list of
//                  {"user": 1, "time": "2024-05-06 08:01:00", "verify": 1, "status": 0}
//   records_taken  how many of the first records count as read before
//   staff          a list of {"id": 1, "name": "...", "card": 1234567,
//                  "password": "1234", "privilege": 3, "department": 1,
//                  "group": 1, "verify_mode": 0, "fingers": {"0": "hex bytes"}}
//   user_record_size  30 or 40: the user records of 0x72 and 0x73 (default 30)
//   names          "utf-8" or "gbk": how the terminal keeps names (default:
//                  UTF-8 for a model starting with "J" without "J744", else GBK)
//   refused_users  user ids the terminal leaves out of a user write (its
//                  reply then says which records it took)
//   refused_templates  user ids whose template uploads it refuses
//   refused_deletions  user ids it refuses to delete
//   departments    a list of {"id": 1, "name": "...", "parent": 0}
//   dept_delete_refused, dept_upload_status  the department commands' refusal
//                  (true / false) and the upload replies' status (default 0)
//   enrol_refused, enrol_reply_data  remote enrolment refused (true / false),
//                  and data bytes every enrolment reply carries
//   parameters     {"advanced": "15 hex bytes", "restart": "03:00:00",
//                  "management_password": "0012", "management_cards":
//                  {"add": 1, "delete": 2}, "vendor": {"name": "...",
//                  "address": "...", "tax": "..."}}: what commands 0x32,
//                  0x14, 0x1C and 0x7A answer (the basic parameters are
//                  bytes 8..15 of "firmware")
//   pictures       the comparison pictures, a list of {"user": 25,
//                  "time": "2013-01-02 08:30:00", "bytes": "FF D8 ... FF D9"}
//                  (without "bytes" a picture sends about 1200 made-up bytes)
//   logs           the log of operations, a list of {"user": 0,
//                  "time": "2024-05-06 07:30:00", "text": "..."} (user 0 the
//                  administrator, 1099511627774 the communication link)
//
// Numbers are JSON numbers; byte strings are hexadecimal, two digits a byte,
// spaces allowed between bytes. tests/sim/example-state.json uses every key.

#include "SimStateFile.h"

#include "SimTerminal.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace sim {

bool LoadStateFile(Terminal& terminal, const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: at byte %2: %3").arg(path).arg(parse.offset).arg(parse.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": not a JSON object");
        return false;
    }
    QString what;
    if (!terminal.load(doc.object(), &what)) {
        *error = path + QStringLiteral(": ") + what;
        return false;
    }
    return true;
}

QString StateFileHelp(const Terminal& terminal)
{
    // Each key's text in lines of at most 79 characters, indented below its name.
    QString text;
    for (const StateKey& k : terminal.stateKeys()) {
        text += QStringLiteral("  ") + k.name + QLatin1Char('\n');
        QString line = QStringLiteral("     ");
        for (const QString& word : k.help.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (line.size() + 1 + word.size() > 79 && line.size() > 5) {
                text += line + QLatin1Char('\n');
                line = QStringLiteral("     ");
            }
            line += QLatin1Char(' ') + word;
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

}  // namespace sim
