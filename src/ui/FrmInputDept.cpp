/*
 * Asks for a department name in a small modal dialog. Ask fills the edit, runs the dialog and
 * returns the stored name, which S_OKClick takes from the edit just before accepting. Closing it
 * any other way leaves that name empty, so an empty answer means that no name was given.
 */
#include "FrmInputDept.h"

#include "LanguageUi.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel {

TFrmInputDept::TFrmInputDept(const Language& lang, const TFontSet& font, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmInputDept"));
    setWindowTitle(QStringLiteral("输入部门名称"));
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("请输入部门名称："), this);
    label->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Set before Ask fills the edit, since QLineEdit also cuts a longer initial text to 50
    // characters.
    Edit1->setMaxLength(50);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("S_OK"));
    // As the default button it takes Enter from the edit, which then runs S_OKClick.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("S_Exit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addWidget(label);
    column->addWidget(Edit1);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFrmInputDept::S_OKClick);
    connect(cancel, &QPushButton::clicked, this, &TFrmInputDept::S_ExitClick);
    // Runs last, when the label, the edit and both buttons exist with their object names.
    ApplyLanguageToForm(this, lang, font);
}

void TFrmInputDept::S_OKClick()
{
    if (Edit1->text().isEmpty())
        return;
    name_ = Edit1->text();
    accept();
}

void TFrmInputDept::S_ExitClick()
{
    name_.clear();
    reject();
}

QString TFrmInputDept::Ask(const Language& lang, const TFontSet& font, const QString& initial, QWidget* parent)
{
    TFrmInputDept dialog(lang, font, parent);
    dialog.Edit1->setText(initial);
    dialog.exec();
    return dialog.InputDeptName();
}

}  // namespace quorvel
