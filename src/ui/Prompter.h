#pragma once
// Message boxes, in one place so that start-up and shutdown can be driven by
// tests without a person to press the buttons.

#include <QString>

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

}  // namespace quorvel
