/*
 * Asks for a new machine number, checks it and hands it to a hook that works asynchronously. OK
 * runs the checks in order: the entry must parse and lie in range, then the taken hook must say
 * the number is free, and just then does the set hook get it. The dialog is marked busy from that
 * call until the hook reports back, and OK does nothing in between. The result decides whether the
 * dialog closes or stays open for another try.
 */
#include "FrmSetMachineNumber.h"

#include "LanguageUi.h"
#include "TerminalRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvel {

TFrmSetMachineNumber::TFrmSetMachineNumber(Hooks hooks, QString number, Prompter* prompter, const Language& lang,
                                           const TFontSet& font, QString infoCaption, QWidget* parent)
    : THeldDialog(parent), hooks_(std::move(hooks)), number_(std::move(number)), prompter_(prompter), lang_(lang),
      font_(font), infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmSetMachineNumber"));
    setWindowTitle(QStringLiteral("FrmSetMachineNumber"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("机器号："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Eight digits is the length of kHighest, so a longer number cannot be typed. The validator
    // also accepts empty text, which leaves empty and zero for Button1Click to refuse.
    Edit1->setMaxLength(8);
    // Digits only: any other key has no effect.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
    Label1->setBuddy(Edit1);
    Label2 = new QLabel(QStringLiteral("(1-99999999)"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &TFrmSetMachineNumber::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmSetMachineNumber::Button2Click);

    auto* line = new QHBoxLayout;
    line->addWidget(Label1);
    line->addWidget(Edit1, 1);
    line->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(line);
    top->addLayout(buttons);
    setFixedSize(265, 86);

    FormShow();
}

void TFrmSetMachineNumber::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    Edit1->setText(number_);
}

void TFrmSetMachineNumber::tell(const QString& text)
{
    prompter_->info(this, infoCaption_, text);
}

void TFrmSetMachineNumber::enableControls(bool enabled)
{
    Edit1->setEnabled(enabled);
    Button1->setEnabled(enabled);
    Button2->setEnabled(enabled);
}

void TFrmSetMachineNumber::Button1Click()
{
    if (busy())
        return;
    // An empty or zero entry is refused rather than taken as machine 1.
    const std::optional<qint64> number = ParseMachineNumber(Edit1->text());
    if (!number || *number < kLowest || *number > kHighest) {
        tell(lang_.message(QStringLiteral("MsgMachineNumberRange"), QStringLiteral("请输入机器号(1-99999999)！")));
        Edit1->setFocus();
        return;
    }
    QString error;
    // Two answers are packed in one value: an empty optional means the lookup failed and error
    // holds the reason, while true or false is the lookup's result. Without a taken hook the
    // number counts as free.
    const std::optional<bool> taken = hooks_.taken ? hooks_.taken(*number, &error) : std::optional<bool>(false);
    if (!taken) {
        prompter_->error(this, infoCaption_, error);
        return;
    }
    if (*taken) {
        tell(lang_.message(QStringLiteral("Msg86"), QStringLiteral("机器编号或机器序号已经存在！")));
        Edit1->setFocus();
        return;
    }
    if (!hooks_.set)
        return;
    // Busy is set before the hook is called: if the callback ran during the call, setting it
    // afterwards would leave the dialog busy for good.
    setBusy(true);
    // The callback may come after the dialog has been destroyed; the guarded pointer is null by
    // then and the result is dropped.
    QPointer<TFrmSetMachineNumber> self(this);
    hooks_.set(*number, [self](MachineNumberResult r) {
        if (!self)
            return;
        self->setBusy(false);
        if (r != MachineNumberResult::NoLink)
            self->accept();
    });
}

void TFrmSetMachineNumber::Button2Click()
{
    reject();
}

}  // namespace quorvel
