#pragma once
// An INI file with the behaviour of the Windows profile functions, which the
// settings and language files were written for: section and key names compared
// without letter case, the first match wins, values trimmed (and stripped of one
// pair of enclosing quotes), a missing file or key gives the default, and every
// write is saved at once with the rest of the file kept as it was.
//
// A file without a byte-order mark is text in the given code page (0: the ANSI
// code page); files with a UTF-8 or UTF-16LE mark are read and written in that
// form.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace quorvel {

class IniFile {
public:
    enum class Encoding { CodePage, Utf8Bom, Utf16LE };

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
    // the file atomically. Returns false when the file cannot be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Parses a whole number the way the profile readers do; false when it is not one.
    static bool parseInteger(const QString& text, int* value);

private:
    struct Document {
        Encoding encoding = Encoding::CodePage;
        QStringList lines;
        QString newline = QStringLiteral("\r\n");
        bool trailingNewline = true;
    };
    struct Snapshot {
        QDateTime modified;
        QDateTime changed;
        qint64 size = -1;
        bool exists = false;
        std::shared_ptr<const Document> doc;
    };

    std::shared_ptr<const Document> current() const;
    Document load() const;
    bool save(const Document& doc) const;
    QString decode(const QByteArray& bytes, Encoding* encoding) const;
    QByteArray encode(const Document& doc) const;

    QString path_;
    unsigned codePage_;
    mutable std::mutex mutex_;
    mutable Snapshot snapshot_;
};

}  // namespace quorvel
