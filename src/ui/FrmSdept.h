#pragma once
// The staff-move dialog: the department tree; OK with a department chosen
// moves the staff given to it and closes; without one it does nothing.

#include "Database.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>
#include <QStringList>

class QTreeWidget;

namespace quorvel {

class TFrmSdept : public QDialog {
    Q_OBJECT

public:
    TFrmSdept(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter, QStringList userids,
              QWidget* parent = nullptr);

    QTreeWidget* cxTreeView1 = nullptr;
    // True once the staff were moved.
    bool moved() const { return moved_; }

public slots:
    void S_OKClick();

private:
    TDM& dm_;
    const Language& lang_;
    Prompter* prompter_;
    QStringList userids_;
    bool moved_ = false;
};

}  // namespace quorvel
