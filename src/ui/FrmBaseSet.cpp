/*
 * Shows the basic communication settings for editing and hands the result to a function given by
 * the caller. The constructor builds the form and fills it from its own copy of the settings; OK
 * gathers the raw field contents, lets ApplyBaseSetEdit combine them with that copy and passes the
 * outcome on. An empty answer means success and closes the dialog, while a failure text is shown
 * and leaves it open.
 */
#include "FrmBaseSet.h"

#include "LanguageUi.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvel {

TFrmBaseSet::TFrmBaseSet(const TBaseSet& current, Apply apply, Prompter* prompter, const Language& lang,
                         const TFontSet& font, QString infoCaption, QWidget* parent)
    : QDialog(parent),
      current_(current),
      apply_(std::move(apply)),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmBaseSet"));
    setWindowTitle(QStringLiteral("基本参数设置"));
    setModal(true);

    auto* group = new QGroupBox(QStringLiteral("基本参数"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* form = new QFormLayout(group);
    // The key filters: digits only; the time server also takes a host name.
    auto edit = [&](QLineEdit*& field, const char* name, const char* label, const char* caption, const char* pattern) {
        // field is a reference to the member pointer, so this assignment is what sets E_ComOut and
        // the other edits; group owns the widget.
        field = new QLineEdit(group);
        field->setObjectName(QLatin1String(name));
        // The pattern limits characters and length, not the range: "[0-9]{0,2}" takes anything
        // from an empty field to 99. The lower bound of zero lets a field be emptied while typing.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(pattern)), field));
        auto* l = new QLabel(QString::fromUtf8(caption), group);
        l->setObjectName(QLatin1String(label));
        l->setBuddy(field);
        form->addRow(l, field);
    };
    edit(E_ComOut, "E_ComOut", "Label1", "串口通讯超时时间(1-10)秒：", "[0-9]{0,2}");
    edit(E_NetOut, "E_NetOut", "Label2", "网络通讯超时时间(1-20)秒：", "[0-9]{0,2}");
    edit(E_Port, "E_Port", "Label3", "网络通讯端口：", "[0-9]{0,5}");
    edit(E_IP, "E_IP", "Label4", "MienTrak 时间服务器IP地址：", "[0-9A-Za-z.-]{0,253}");
    auto check = [&](QCheckBox*& box, const char* name, const char* caption) {
        box = new QCheckBox(QString::fromUtf8(caption), group);
        box->setObjectName(QLatin1String(name));
        form->addRow(box);
    };
    check(CB1, "CB1", "通讯失败时，自动退出当前通讯操作");
    check(CB2, "CB2", "实时监控时，语音提示\"部门 姓名\"");
    check(CB3, "CB3", "下载记录完成后自动清除");

    S_OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    S_OK->setObjectName(QStringLiteral("S_OK"));
    S_OK->setDefault(true);
    S_Exit = new QPushButton(QStringLiteral("取消(&C)"), this);
    S_Exit->setObjectName(QStringLiteral("S_Exit"));
    connect(S_OK, &QPushButton::clicked, this, &TFrmBaseSet::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmBaseSet::S_ExitClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    // The window keeps to its layout's size hint, so it follows the captions when the language
    // changes them and cannot be resized by hand.
    top->setSizeConstraint(QLayout::SetFixedSize);

    E_ComOut->setText(QString::number(current_.COM_RespTimeout));
    E_NetOut->setText(QString::number(current_.NET_RespTimeout));
    E_Port->setText(QString::number(current_.NETPort));
    E_IP->setText(current_.ntpServer);
    CB1->setChecked(current_.AutoDisconnect);
    CB2->setChecked(current_.EnableTTS);
    CB3->setChecked(current_.AutoDelRec);
}

void TFrmBaseSet::showEvent(QShowEvent* event)
{
    // The language is applied at the first showing only; a later show leaves the form as it is.
    if (!shown_) {
        shown_ = true;
        ApplyLanguageToForm(this, lang_, font_);
    }
    QDialog::showEvent(event);
}

void TFrmBaseSet::S_OKClick()
{
    BaseSetEdit e;
    e.COM_RespTimeout = E_ComOut->text();
    e.NET_RespTimeout = E_NetOut->text();
    e.NETPort = E_Port->text();
    e.ntpServer = E_IP->text();
    e.AutoDisconnect = CB1->isChecked();
    e.EnableTTS = CB2->isChecked();
    e.AutoDelRec = CB3->isChecked();
    // A missing apply function counts as success. current_ is left unchanged by a failure, so a
    // second try starts again from the settings the dialog opened with.
    const QString failure = apply_ ? apply_(ApplyBaseSetEdit(current_, e)) : QString();
    if (!failure.isEmpty()) {
        prompter_->error(this, infoCaption_, failure);
        return;
    }
    prompter_->info(this, infoCaption_, lang_.message(QStringLiteral("Msg112"), QStringLiteral("基本参数设置完成！")));
    accept();
}

void TFrmBaseSet::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
