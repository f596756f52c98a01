#pragma once
// Message boxes, in one place so that start-up and shutdown can be driven by
// tests without a person to press the buttons. Texts are shown as they are:
// they carry names from terminals and the database, never markup.

#include <QString>

#include <cstdio>

class QWidget;

namespace quorvel {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Information box: OK button, question-mark icon.
    virtual void info(QWidget* parent, const QString& caption, const QString& text);
    // A failure the operator must see before the program goes on.
    virtual void error(QWidget* parent, const QString& caption, const QString& text);
    // OK and Cancel; true for OK. `cancelDefault` preselects Cancel.
    virtual bool confirm(QWidget* parent, const QString& caption, const QString& text, bool cancelDefault = false);
};

// For a run nobody watches: a box nobody can close would hold it for ever, so
// every message goes to stderr instead, and a question is answered Cancel.
class StderrPrompter : public Prompter {
public:
    void info(QWidget* parent, const QString& caption, const QString& text) override;
    void error(QWidget* parent, const QString& caption, const QString& text) override;
    bool confirm(QWidget* parent, const QString& caption, const QString& text, bool cancelDefault = false) override;
};

// Writes the text and a line break, with the line breaks of the system.
void WriteLine(std::FILE* stream, const QString& text);

}  // namespace quorvel
