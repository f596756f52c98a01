#pragma once
// An INI file with the behaviour of the Windows profile functions, which the
// settings and language files were written for: section and key names compared
// without letter case, the first match wins, values trimmed (and stripped of one
// pair of enclosing quotes), a missing file or key gives the default, and every
// write is saved at once with the rest of the file kept as it was.
//
// A file with a UTF-8 or UTF-16LE byte-order mark is read in that form; one
// without a mark is UTF-8 when it is valid UTF-8 holding non-ASCII text, else
// text in the given code page (0: the ANSI code page). A write loses nothing:
// the lines it does not touch keep their bytes, a UTF file keeps its form, and
// a code-page file whose new text the code page cannot hold becomes UTF-8 with
// a mark.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class IniFile {
public:
    enum class Encoding { CodePage, Utf8, Utf8Bom, Utf16LE };

    explicit IniFile(QString path, unsigned codePage = 0);

    const QString& path() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal (or "0x"/"$" hexadecimal) whole numbers in the 32-bit range; anything
    // else, including a number too large for 32 bits, gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // A number other than 0 is true, 0 is false, anything else the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sectionKeys(const QString& section) const;

    // Each write reads the file as it is now, changes the one value and replaces
    // the file atomically. Returns false, leaving the file as it was, when it
    // cannot be written, when a name or the value holds a line break, or when
    // the file cannot take the text without losing some of it.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Several values in one replacement of the file: all of them, or none when
    // any of them would be refused as writeString refuses one.
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    bool writeStrings(const QList<Entry>& entries);

    // Parses a whole number the way the profile readers do; false when it is not one.
    static bool parseInteger(const QString& text, int* value);

private:
    struct Document {
        Encoding encoding = Encoding::CodePage;
        unsigned codePage = 0;  // the one the file was read in
        QStringList lines;      // the text of each line, without its line break
        // Per line as the file holds it: its bytes, null for a line the write
        // made or changed, and its line break, empty only after the last line.
        QList<std::optional<QByteArray>> raw;
        QList<std::optional<QByteArray>> ends;
        QString newline = QStringLiteral("\r\n");  // for new lines: the file's first line break
    };
    struct Snapshot {
        QDateTime modified;
        QDateTime changed;
        qint64 size = -1;
        bool exists = false;
        unsigned codePage = 0;
        std::shared_ptr<const Document> doc;
    };

    static void setValue(Document& doc, const QString& section, const QString& key, const QString& value);
    std::shared_ptr<const Document> current() const;
    Document load() const;
    bool save(const Document& doc) const;
    unsigned resolvedCodePage() const;
    // The file's bytes, or nothing when some text cannot be written faithfully.
    std::optional<QByteArray> encode(const Document& doc) const;

    QString path_;
    unsigned codePage_;
    mutable std::mutex mutex_;
    mutable Snapshot snapshot_;
};

}  // namespace quorvel
