#include "IniFile.h"

#include "CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

namespace quorvel {

namespace {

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

std::optional<KeyValue> keyValue(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    QString value = line.mid(eq + 1).trimmed();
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

}  // namespace

IniFile::IniFile(QString path, unsigned codePage) : path_(std::move(path)), codePage_(codePage) {}

QString IniFile::decode(const QByteArray& bytes, Encoding* encoding) const
{
    if (bytes.startsWith("\xFF\xFE")) {
        *encoding = Encoding::Utf16LE;
        const QByteArray body = bytes.mid(2);
        QString s(body.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i + 1 < body.size(); i += 2)
            s[i / 2] = QChar(static_cast<char16_t>(static_cast<uchar>(body[i]) | (static_cast<uchar>(body[i + 1]) << 8)));
        return s;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        *encoding = Encoding::Utf8Bom;
        return QString::fromUtf8(bytes.mid(3));
    }
    *encoding = Encoding::CodePage;
    return AnsiToWideCP(codePage_, bytes);
}

QByteArray IniFile::encode(const Document& doc) const
{
    QString text = doc.lines.join(doc.newline);
    if (doc.trailingNewline && !doc.lines.isEmpty())
        text += doc.newline;
    switch (doc.encoding) {
    case Encoding::Utf16LE: {
        QByteArray out("\xFF\xFE", 2);
        out.reserve(2 + text.size() * 2);
        for (QChar c : text) {
            out.append(static_cast<char>(c.unicode() & 0xFF));
            out.append(static_cast<char>(c.unicode() >> 8));
        }
        return out;
    }
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::CodePage:
        break;
    }
    return WideToAnsiCP(codePage_, text);
}

IniFile::Document IniFile::load() const
{
    Document doc;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return doc;
    const QString text = decode(f.readAll(), &doc.encoding);
    if (text.contains(QStringLiteral("\r\n")))
        doc.newline = QStringLiteral("\r\n");
    else if (text.contains(u'\n'))
        doc.newline = QStringLiteral("\n");
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    doc.trailingNewline = normal.isEmpty() || normal.endsWith(u'\n');
    doc.lines = normal.split(u'\n');
    if (doc.trailingNewline && !doc.lines.isEmpty())
        doc.lines.removeLast();
    return doc;
}

std::shared_ptr<const IniFile::Document> IniFile::current() const
{
    const QFileInfo info(path_);
    std::lock_guard lock(mutex_);
    const bool exists = info.exists();
    const QDateTime modified = exists ? info.lastModified() : QDateTime();
    const QDateTime changed = exists ? info.metadataChangeTime() : QDateTime();
    const qint64 size = exists ? info.size() : -1;
    if (!snapshot_.doc || snapshot_.exists != exists || snapshot_.modified != modified || snapshot_.changed != changed
        || snapshot_.size != size) {
        snapshot_.doc = std::make_shared<const Document>(load());
        snapshot_.exists = exists;
        snapshot_.modified = modified;
        snapshot_.changed = changed;
        snapshot_.size = size;
    }
    return snapshot_.doc;
}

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
    const QString marker = QStringLiteral("\x01missing\x01");
    return readString(section, key, marker) != marker;
}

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
    for (QChar c : t) {
        if (base == 10 ? !c.isDigit() : !isxdigit(c.toLatin1()))
            return false;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (magnitude > static_cast<qulonglong>(std::numeric_limits<int>::max()) + 1ULL || v > std::numeric_limits<int>::max()
        || v < std::numeric_limits<int>::min())
        return false;
    *value = static_cast<int>(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int v = 0;
    return parseInteger(readString(section, key), &v) ? v : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    int v = 0;
    return parseInteger(readString(section, key), &v) ? v != 0 : defaultValue;
}

bool IniFile::save(const Document& doc) const
{
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(doc);
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    Document doc = load();
    const QString entry = key + u'=' + value;
    qsizetype end = 0;
    const qsizetype start = findSection(doc.lines, section, &end);
    if (start < 0) {
        if (!doc.lines.isEmpty() && !doc.lines.last().trimmed().isEmpty())
            doc.lines << QString();
        doc.lines << u'[' + section + u']' << entry;
    } else {
        qsizetype found = -1;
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
        } else {
            doc.lines.insert(lastKey + 1, entry);
        }
    }
    doc.trailingNewline = true;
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
