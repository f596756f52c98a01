/*
 * Finds the language files of a folder and looks up the program's texts in the chosen one, with
 * the caller's default standing in for what is missing. setCurrent picks the file, ReadLangString
 * reads through it, and readOptions builds on that lookup.
 */
#include "Language.h"

#include "CodePage.h"
#include "ProgramDir.h"

#include <QDir>

namespace quorvel {

QStringList ListLanguageFiles(const QString& programDir)
{
    QStringList names;
    const QStringList files = QDir(programDir).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        names << f.left(f.size() - 4);
    return names;
}

QString ExpandLineBreaks(const QString& text)
{
    // Splits at the four typed characters, not at a real line break. A closing "\r\n" still adds a
    // break, since its empty piece comes when out has text.
    const QStringList pieces = text.split(QStringLiteral("\\r\\n"));
    QString out;
    for (const QString& piece : pieces) {
        if (!out.isEmpty())
            out += QStringLiteral("\r\n");
        out += piece;
    }
    return out;
}

Language::Language(QString programDir) : programDir_(programDir.isEmpty() ? ProgramDir() : WithTrailingSlash(programDir))
{
}

void Language::setCurrent(const QString& name)
{
    // Must be set first, because filePath() builds on current_.
    current_ = name;
    // Language texts without a byte-order mark are read in the PC's ANSI code page.
    file_ = name.isEmpty() ? nullptr : std::make_shared<IniFile>(filePath(), 0);
}

QString Language::filePath() const
{
    return FileInFolder(programDir_, current_ + QStringLiteral(".ini"));
}

QString Language::ReadLangString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (!file_)
        return defaultValue;
    QString text = file_->readString(section, key, defaultValue);
    if (text.size() > kLanguageTextLimit) {
        qsizetype n = kLanguageTextLimit;
        // Cutting between the halves of a surrogate pair would leave a broken character, so the
        // cut moves back to 510.
        if (text.at(n - 1).isHighSurrogate())
            --n;
        text.truncate(n);
    }
    text = ExpandLineBreaks(text);
    // Checked after expansion: a text of just "\r\n" expands to nothing and gives the default.
    return text.isEmpty() ? defaultValue : text;
}

Language::Options Language::readOptions() const
{
    Options o;
    auto number = [&](const QString& key, int def) {
        // The default goes in as text, so a missing or empty key parses cleanly and adds no
        // problem; "9pt" does add one.
        const QString text = ReadLangString(QStringLiteral("LanguageOptions"), key, QString::number(def));
        int v = 0;
        if (IniFile::parseInteger(text, &v))
            return v;
        o.problems << QStringLiteral("[LanguageOptions] %1 = \"%2\"").arg(key, text);
        return def;
    };
    o.PageCode = number(QStringLiteral("PageCode"), 0);
    o.Font.FontName = ReadLangString(QStringLiteral("LanguageOptions"), QStringLiteral("FontName"), o.Font.FontName);
    o.Font.FontSize = number(QStringLiteral("FontSize"), 9);
    o.Font.FontCharSet = number(QStringLiteral("FontCharSet"), 1);
    return o;
}

Language::Options UseLanguageOptions(const Language& language)
{
    // The options are read twice: once for PageCode, then again because the changed code page
    // makes IniFile decode the file anew, which FontName may need.
    SetLanguageCodePage(language.readOptions().PageCode);
    return language.readOptions();
}

Language StartLanguage(const QString& programDir, const QString& name)
{
    Language language(programDir);
    if (ListLanguageFiles(programDir).contains(name))
        language.setCurrent(name);
    return language;
}

}  // namespace quorvel
