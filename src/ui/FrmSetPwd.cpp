/*
 * Changes the administrator password after checking the old one and comparing two entries of the
 * new one. The password object does the checking and storing; this dialog keeps the order of the
 * steps and shows the messages. A refused step returns with the dialog open, and just a stored
 * change accepts it. The three fields are emptied after success and again on destruction.
 */
#include "FrmSetPwd.h"

#include "LanguageUi.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
constexpr int kPasswordLength = 50;
}

TFrmSetPwd::TFrmSetPwd(AdminPassword& password, Prompter* prompter, const Language& lang, const TFontSet& font,
                       QString infoCaption, QWidget* parent)
    : QDialog(parent),
      password_(password),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmSetPwd"));
    setWindowTitle(QStringLiteral("修改管理密码"));
    setModal(true);

    auto* form = new QFormLayout;
    // Each row ties a member pointer to its object names and caption. The loop creates the field
    // and stores it through that pointer, so the members are null until it has run.
    const struct {
        QLineEdit** edit;
        const char* name;
        const char* label;
        const char* caption;
    } fields[] = {
        {&OldPass, "OldPass", "Label1", "旧密码:"},
        {&NewPass, "NewPass", "Label2", "新密码:"},
        {&RePass, "RePass", "Label3", "重复新密码:"},
    };
    for (const auto& f : fields) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(f.name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kPasswordLength);
        auto* label = new QLabel(QString::fromUtf8(f.caption), this);
        label->setObjectName(QLatin1String(f.label));
        label->setBuddy(edit);
        form->addRow(label, edit);
        *f.edit = edit;
    }

    S_OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    S_OK->setObjectName(QStringLiteral("S_OK"));
    S_OK->setDefault(true);
    S_Exit = new QPushButton(QStringLiteral("取消(&C)"), this);
    S_Exit->setObjectName(QStringLiteral("S_Exit"));
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetPwd::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetPwd::S_ExitClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

// The fields still exist here, because Qt deletes child widgets in the base destructor, after this
// body.
TFrmSetPwd::~TFrmSetPwd()
{
    clearFields();
}

void TFrmSetPwd::clearFields()
{
    OldPass->clear();
    NewPass->clear();
    RePass->clear();
}

void TFrmSetPwd::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once; the flag limits the language and font pass to the
    // first time.
    if (!shown_) {
        shown_ = true;
        ApplyLanguageToForm(this, lang_, font_);
    }
    QDialog::showEvent(event);
}

// The old password is checked first, so a wrong one is reported before any mismatch between the
// new entries. Nothing is stored until both checks pass.
void TFrmSetPwd::S_OKClick()
{
    if (!password_.check(OldPass->text())) {
        prompter_->info(this, infoCaption_,
                        lang_.message(QStringLiteral("Msg87"), QStringLiteral("旧密码输入不正确，请重新输入！")));
        OldPass->setFocus();
        return;
    }
    if (NewPass->text() != RePass->text()) {
        prompter_->info(this, infoCaption_,
                        lang_.message(QStringLiteral("Msg88"), QStringLiteral("输入的新密码和确认密码不一致，请重新输入！")));
        NewPass->setFocus();
        return;
    }
    if (!password_.change(NewPass->text())) {
        // The settings file could not be written: the old password still holds.
        prompter_->error(this, infoCaption_,
                         lang_.resource(QStringLiteral("PwdWriteError"), QStringLiteral("无法保存管理员密码，密码未修改！")));
        return;
    }
    // The fields are emptied before the message opens, so they are already blank while it waits
    // for the user.
    clearFields();
    prompter_->info(this, infoCaption_, lang_.message(QStringLiteral("Msg89"), QStringLiteral("管理员密码修改成功！")));
    accept();
}

void TFrmSetPwd::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
