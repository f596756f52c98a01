#pragma once
// A prompter that keeps every box it was asked to show and answers each
// question with `answer`.

#include "Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::testing {

class TestPrompter : public Prompter {
public:
    struct Box {
        QString kind;  // "info", "error" or "confirm"
        QString caption;
        QString text;
    };
    QList<Box> boxes;
    bool answer = true;

    void info(QWidget*, const QString& caption, const QString& text) override { boxes.append({"info", caption, text}); }
    void error(QWidget*, const QString& caption, const QString& text) override { boxes.append({"error", caption, text}); }
    bool confirm(QWidget*, const QString& caption, const QString& text, bool) override
    {
        boxes.append({"confirm", caption, text});
        return answer;
    }
    QStringList texts() const
    {
        QStringList t;
        for (const Box& b : boxes)
            t << b.text;
        return t;
    }
};

}  // namespace quorvel::testing
