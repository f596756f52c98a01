#pragma once
// What a dialog of the staff page is given by the window: the database, the
// language and font, the message boxes with their captions, and the runner
// that shows a dialog modally (tests drive dialogs through their own).

#include "Database.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace quorvel {

struct DialogEnv {
    TDM* dm = nullptr;
    const Language* lang = nullptr;
    TFontSet font;
    Prompter* prompter = nullptr;
    QString infoCaption = QStringLiteral("系统提示");
    QString confirmCaption = QStringLiteral("请确认...");
    std::function<int(QDialog&)> runDialog;

    int run(QDialog& dialog) const { return runDialog ? runDialog(dialog) : dialog.exec(); }
};

}  // namespace quorvel
