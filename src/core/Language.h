#pragma once
// Language files: one INI file per language in the program folder, named after
// the language with ".ini". Every text the operator sees is looked up here by
// section and key, with the built-in Chinese text as the default at its place
// of use.

#include "IniFile.h"
#include "Settings.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// Base names of the "*.ini" files in the folder, in name order.
QStringList ListLanguageFiles(const QString& programDir);

class Language {
public:
    explicit Language(QString programDir = {});

    // The language chosen in the language combo: its text names the file. An
    // empty name (nothing chosen) gives the built-in texts.
    void setCurrent(const QString& name);
    const QString& current() const { return current_; }
    QString filePath() const;

    // The lookup: the file's text with each four-character "\r\n" turned into a
    // line break, cut to 511 characters; the default when the file, section or
    // key is missing or the text is empty.
    QString ReadLangString(const QString& section, const QString& key, const QString& defaultValue) const;

    QString message(const QString& key, const QString& defaultValue) const
    {
        return ReadLangString(QStringLiteral("Message"), key, defaultValue);
    }
    QString resource(const QString& key, const QString& defaultValue) const
    {
        return ReadLangString(QStringLiteral("Resource"), key, defaultValue);
    }

    // [LanguageOptions] of the current file. A value that is not a whole number
    // gives that option's default, and `problems` gets one line per such value.
    struct Options {
        int PageCode = 0;
        TFontSet Font;
        QStringList problems;
    };
    Options readOptions() const;

private:
    QString programDir_;
    QString current_;
    std::shared_ptr<IniFile> file_;
};

// Makes the language the one in use: its PageCode takes part in the ANSI code
// page first, so that its other texts are read in the code page it gives.
// Returns its options.
Language::Options UseLanguageOptions(const Language& language);

// The language the settings name, for what the start says before the main
// window exists: the file of exactly that name when it is listed, as the
// language combo selects it; else none (the built-in texts).
Language StartLanguage(const QString& programDir, const QString& name);

// The "\r\n" rule alone: pieces joined with CR LF, leading empty pieces dropped.
QString ExpandLineBreaks(const QString& text);

inline constexpr int kLanguageTextLimit = 511;

}  // namespace quorvel
