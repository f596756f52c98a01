#pragma once
// The department-name dialog: a name of at most 50 characters; OK with an
// empty edit does nothing, Cancel gives the empty text.

#include "Language.h"
#include "Settings.h"

#include <QDialog>

class QLineEdit;

namespace quorvel {

class TFrmInputDept : public QDialog {
    Q_OBJECT

public:
    TFrmInputDept(const Language& lang, const TFontSet& font, QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;
    // The name after OK, "" after Cancel.
    const QString& InputDeptName() const { return name_; }

    // Shows the dialog with `initial` in the edit and gives the answer.
    static QString Ask(const Language& lang, const TFontSet& font, const QString& initial, QWidget* parent);

public slots:
    void S_OKClick();
    void S_ExitClick();

private:
    QString name_;
};

}  // namespace quorvel
