/*
 * Loads an INI file as lines that carry both decoded text and original bytes, finds keys by
 * scanning the text, and writes by rebuilding the file from the lines. Lookups go through
 * current(), which loads again only when the file's stamps or the code page differ from the cached
 * snapshot. Writes go through writeStrings: load afresh, setValue per entry, encode, then replace
 * the file. setValue clears the kept bytes of a line it changes, which tells encode to make them
 * anew from the text. One mutex covers the snapshot and the whole of a write.
 */
#include "IniFile.h"

#include "CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>
#include <optional>

namespace quorvel {

namespace {

// Text after the closing bracket is ignored and the name is trimmed: "[ Main ] x" gives "Main". A
// line without "]" is no header and stays in the section above it.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

struct KeyValue {
    QString key;
    QString value;
};

// The first "=" splits the line, so a=b=c is key a with value b=c.
std::optional<KeyValue> keyValue(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    QString value = line.mid(eq + 1).trimmed();
    // Trimming came first, so blanks inside the quotes survive. A pair needs two characters: a
    // lone quote stays as the value, while "" becomes empty.
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == u'"' || q == u'\'') && value.back() == q)
            value = value.mid(1, value.size() - 2);
    }
    return KeyValue{key, value};
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first line of the first section with this name, or -1; `end` gets
// the index after its last line.
qsizetype findSection(const QStringList& lines, const QString& section, qsizetype* end)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (name && sameName(*name, section)) {
            // The section runs to the next header or the end of the file. A later section of the
            // same name is not looked at.
            qsizetype j = i + 1;
            while (j < lines.size() && !sectionName(lines[j]))
                ++j;
            if (end)
                *end = j;
            return i;
        }
    }
    return -1;
}

struct RawLine {
    QByteArray content;
    QByteArray end;  // its line break; empty after a last line without one
};

// Splits at CR LF, LF and a lone CR. `unit` is 2 in UTF-16LE, whose line
// breaks are two-byte units; a byte left over stays with the last line.
QList<RawLine> splitLines(const QByteArray& body, qsizetype unit)
{
    const auto at = [&](qsizetype i) -> int {
        // Past the end gives -1, which equals no line break, so a CR in the last unit counts as a
        // lone CR.
        if (i + unit > body.size())
            return -1;
        const int low = static_cast<uchar>(body[i]);
        // UTF-16LE is compared by whole units: the bytes 05 0A are the one character 0x0A05, not a
        // line feed.
        return unit == 1 ? low : low | (static_cast<uchar>(body[i + 1]) << 8);
    };
    QList<RawLine> out;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i + unit <= body.size()) {
        const int u = at(i);
        if (u != '\r' && u != '\n') {
            i += unit;
            continue;
        }
        // CR LF must be taken as one break, or it would add an empty line. With unit 1, "a\r\nb"
        // stops at i = 1, takes length 2 and leaves "b" as a last line with an empty end.
        const qsizetype length = (u == '\r' && at(i + unit) == '\n') ? 2 * unit : unit;
        out.append({body.mid(start, i - start), body.mid(i, length)});
        i += length;
        start = i;
    }
    if (start < body.size())
        out.append({body.mid(start), QByteArray()});
    return out;
}

QString fromUtf16LE(const QByteArray& bytes)
{
    QString s(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s[i / 2] = QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8)));
    return s;
}

QByteArray toUtf16LE(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Pure ASCII gives false, which leaves the file in the code-page form; its bytes alone cannot tell
// the two apart.
bool validUtf8WithNonAscii(const QByteArray& bytes)
{
    bool nonAscii = false;
    for (char c : bytes) {
        if (static_cast<uchar>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    if (!nonAscii)
        return false;
    // The decoder does its work when the result is turned into a QString, so that conversion must
    // come before hasError().
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

using Encoding = IniFile::Encoding;

QString decodeLine(const QByteArray& bytes, Encoding encoding, unsigned codePage)
{
    switch (encoding) {
    case Encoding::Utf16LE:
        return fromUtf16LE(bytes);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return QString::fromUtf8(bytes);
    case Encoding::CodePage:
        break;
    }
    return AnsiToWideCP(codePage, bytes);
}

// The line's bytes, or nothing when the form cannot hold its text.
std::optional<QByteArray> encodeLine(const QString& text, Encoding encoding, unsigned codePage)
{
    switch (encoding) {
    case Encoding::Utf16LE:
        // Cannot fail: each 16-bit unit is written as it is, even a lone surrogate.
        return toUtf16LE(text);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        // A lone surrogate has no UTF-8 form.
        if (!text.isValidUtf16())
            return std::nullopt;
        return text.toUtf8();
    case Encoding::CodePage:
        break;
    }
    return WideToAnsiExact(codePage, text);
}

QByteArray byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF", 3);
    case Encoding::Utf8:
    case Encoding::CodePage:
        break;
    }
    return {};
}

}  // namespace

IniFile::IniFile(QString path, unsigned codePage) : path_(std::move(path)), codePage_(codePage) {}

unsigned IniFile::resolvedCodePage() const
{
    // 0 is resolved at each call and not stored, so the object follows a later change of the ANSI
    // code page.
    return codePage_ != 0 ? codePage_ : static_cast<unsigned>(AnsiCodePage());
}

// Takes no lock, so writeStrings can call it while it holds the mutex. A missing file gives an
// empty document, from which a write creates the file.
IniFile::Document IniFile::load() const
{
    Document doc;
    doc.codePage = resolvedCodePage();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return doc;
    const QByteArray bytes = f.readAll();
    // The mark is kept out of the lines, or a header on the first line would not start with "[";
    // encode puts it back.
    qsizetype skip = 0;
    qsizetype unit = 1;
    if (bytes.startsWith("\xFF\xFE")) {
        doc.encoding = Encoding::Utf16LE;
        skip = 2;
        unit = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.encoding = Encoding::Utf8Bom;
        skip = 3;
    } else if (validUtf8WithNonAscii(bytes)) {
        doc.encoding = Encoding::Utf8;
    }
    bool crlf = false;
    bool lf = false;
    for (const RawLine& line : splitLines(bytes.mid(skip), unit)) {
        doc.lines << decodeLine(line.content, doc.encoding, doc.codePage);
        doc.raw << line.content;
        doc.ends << line.end;
        const QString end = decodeLine(line.end, doc.encoding, doc.codePage);
        crlf = crlf || end == QLatin1String("\r\n");
        lf = lf || end == QLatin1String("\n");
    }
    // CR LF wins in a file that mixes both, and also serves a file with no line break or only lone
    // CRs. LF is chosen only when no CR LF was seen.
    doc.newline = (crlf || !lf) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    return doc;
}

// The stamps are taken before the load. A change that lands in between leaves older stamps beside
// the newer text, so the next call sees a difference and loads again.
std::shared_ptr<const IniFile::Document> IniFile::current() const
{
    const QFileInfo info(path_);
    std::lock_guard lock(mutex_);
    const bool exists = info.exists();
    const QDateTime modified = exists ? info.lastModified() : QDateTime();
    const QDateTime changed = exists ? info.metadataChangeTime() : QDateTime();
    const qint64 size = exists ? info.size() : -1;
    // The ANSI code page follows the language in use, so a file read in another one is read again.
    const unsigned codePage = resolvedCodePage();
    if (!snapshot_.doc || snapshot_.exists != exists || snapshot_.modified != modified || snapshot_.changed != changed
        || snapshot_.size != size || snapshot_.codePage != codePage) {
        snapshot_.doc = std::make_shared<const Document>(load());
        snapshot_.exists = exists;
        snapshot_.modified = modified;
        snapshot_.changed = changed;
        snapshot_.size = size;
        snapshot_.codePage = codePage;
    }
    // The caller shares ownership, so a document still being scanned outlives a snapshot that
    // another thread replaces.
    return snapshot_.doc;
}

// A key with nothing after "=" counts as found and gives empty text, not the default.
QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const auto doc = current();
    qsizetype end = 0;
    const qsizetype start = findSection(doc->lines, section, &end);
    if (start < 0)
        return defaultValue;
    for (qsizetype i = start + 1; i < end; ++i) {
        const auto kv = keyValue(doc->lines[i]);
        if (kv && sameName(kv->key, key))
            return kv->value;
    }
    return defaultValue;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    // Used as the default, the marker comes back when the key is missing, while a key with an
    // empty value still counts as present.
    const QString marker = QStringLiteral("\x01missing\x01");
    return readString(section, key, marker) != marker;
}

// Keys come in file order and as spelled there; one that occurs twice is listed twice.
QStringList IniFile::sectionKeys(const QString& section) const
{
    const auto doc = current();
    QStringList keys;
    qsizetype end = 0;
    const qsizetype start = findSection(doc->lines, section, &end);
    if (start < 0)
        return keys;
    for (qsizetype i = start + 1; i < end; ++i) {
        const auto kv = keyValue(doc->lines[i]);
        if (kv)
            keys << kv->key;
    }
    return keys;
}

bool IniFile::parseInteger(const QString& text, int* value)
{
    QString t = text.trimmed();
    bool negative = false;
    // The sign comes before the base prefix, so "-$10" is -16.
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return false;
    // toULongLong would itself take blanks, a second sign or another "0x"; this check refuses
    // "--5" and "$0x10" first.
    for (QChar c : t) {
        if (base == 10 ? !c.isDigit() : !isxdigit(c.toLatin1()))
            return false;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // The magnitude is tested as well as v because the cast can wrap: 18446744073709551615 would
    // become -1 and pass the range test. The limit of 2147483648 lets -2147483648 through, and v
    // then refuses the positive one.
    if (magnitude > static_cast<qulonglong>(std::numeric_limits<int>::max()) + 1ULL || v > std::numeric_limits<int>::max()
        || v < std::numeric_limits<int>::min())
        return false;
    *value = static_cast<int>(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int v = 0;
    // A missing key reads as empty text, which parseInteger refuses, so it gives the default too.
    return parseInteger(readString(section, key), &v) ? v : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    int v = 0;
    return parseInteger(readString(section, key), &v) ? v != 0 : defaultValue;
}

std::optional<QByteArray> IniFile::encode(const Document& doc) const
{
    // Builds the whole file in one target form, or nothing as soon as one line cannot be carried
    // over. In the file's own form, untouched lines are copied byte for byte and never pass
    // through the decoder.
    const auto build = [&doc](Encoding target) -> std::optional<QByteArray> {
        const std::optional<QByteArray> newline = encodeLine(doc.newline, target, doc.codePage);
        if (!newline)
            return std::nullopt;
        QByteArray out = byteOrderMark(target);
        for (qsizetype i = 0; i < doc.lines.size(); ++i) {
            std::optional<QByteArray> bytes = doc.raw[i];
            if (!bytes || target != doc.encoding) {
                // A line changes form only when its bytes read back as its text.
                if (bytes && WideToAnsiExact(doc.codePage, doc.lines[i]) != *bytes)
                    return std::nullopt;
                bytes = encodeLine(doc.lines[i], target, doc.codePage);
                if (!bytes)
                    return std::nullopt;
            }
            out += *bytes;
            // Line breaks are ASCII, the same bytes in a code page and in UTF-8.
            out += doc.ends[i] ? *doc.ends[i] : *newline;
        }
        return out;
    };
    // The file's own form is tried first; only a code-page file has a second choice.
    if (std::optional<QByteArray> same = build(doc.encoding))
        return same;
    // Text the code page cannot hold is written as UTF-8, never as '?'.
    if (doc.encoding == Encoding::CodePage)
        return build(Encoding::Utf8Bom);
    return std::nullopt;
}

bool IniFile::save(const Document& doc) const
{
    // Encoding comes before the file is opened, so text that cannot be written leaves the disk
    // untouched. QSaveFile then replaces the target only at commit().
    const std::optional<QByteArray> bytes = encode(doc);
    if (!bytes)
        return false;
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(*bytes) != bytes->size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

void IniFile::setValue(Document& doc, const QString& section, const QString& key, const QString& value)
{
    // lines, raw and ends are parallel lists, so an insert must go into all three at the same
    // index. The null entries make encode produce the bytes and use the document's newline.
    const auto insert = [&doc](qsizetype at, const QString& text) {
        doc.lines.insert(at, text);
        doc.raw.insert(at, std::nullopt);
        doc.ends.insert(at, std::nullopt);
    };
    const QString entry = key + u'=' + value;
    qsizetype end = 0;
    const qsizetype start = findSection(doc.lines, section, &end);
    if (start < 0) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!doc.lines.isEmpty() && !doc.lines.last().trimmed().isEmpty())
            insert(doc.lines.size(), QString());
        insert(doc.lines.size(), u'[' + section + u']');
        insert(doc.lines.size(), entry);
    } else {
        qsizetype found = -1;
        // A new key goes after the last key, ahead of any blank lines that close the section. For
        // "[A]", "x=1", "", "[B]" lastKey is 1 and the entry lands at index 2. In a section
        // without keys it follows the header.
        qsizetype lastKey = start;
        for (qsizetype i = start + 1; i < end; ++i) {
            const auto kv = keyValue(doc.lines[i]);
            if (!kv)
                continue;
            lastKey = i;
            if (sameName(kv->key, key)) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // Keep the key as the file spells it.
            doc.lines[found] = keyValue(doc.lines[found])->key + u'=' + value;
            doc.raw[found] = std::nullopt;
        } else {
            insert(lastKey + 1, entry);
        }
    }
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return writeStrings({{section, key, value}});
}

bool IniFile::writeStrings(const QList<Entry>& entries)
{
    // A line break would end the line early and start a key of its own.
    for (const Entry& e : entries) {
        for (const QString* text : {&e.section, &e.key, &e.value}) {
            if (text->contains(u'\r') || text->contains(u'\n'))
                return false;
        }
    }
    // Held from load to save, so two writes through this object cannot both start from the same
    // text and lose one change. current() would lock the same mutex again, hence the direct
    // load().
    std::lock_guard lock(mutex_);
    Document doc = load();
    for (const Entry& e : entries)
        setValue(doc, e.section, e.key, e.value);
    // Every line ends with a line break afterwards, the last one too.
    for (std::optional<QByteArray>& e : doc.ends) {
        // Without this, a key added after a last line "x=1" that has no break would run into it as
        // "x=1y=2".
        if (e && e->isEmpty())
            e = std::nullopt;
    }
    // Dropped even if the save fails, so the next lookup reads the disk and does not depend on the
    // stamps having moved.
    snapshot_.doc.reset();
    return save(doc);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace quorvel
