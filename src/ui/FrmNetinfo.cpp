#include "FrmNetinfo.h"

#include "LanguageUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr MessageText kSetDone{"Msg58", "设置网络参数成功，需要重新启动考勤机！"};
constexpr quint16 kDefaultPort = 5010;

}  // namespace

TFrmNetinfo::TFrmNetinfo(Hooks hooks, const NetParamBlock& block, Prompter* prompter, const Language& lang,
                         const TFontSet& font, QString infoCaption, QWidget* parent)
    : THeldDialog(parent), hooks_(std::move(hooks)), block_(block), prompter_(prompter), lang_(lang), font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmNetinfo"));
    setWindowTitle(QStringLiteral("设置终端网络参数"));
    setModal(true);

    auto* grid = new QGridLayout;
    const auto box = [this](const char* name, const char* caption) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    const auto edit = [this](const char* name, int most) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(most);
        e->setEnabled(false);
        return e;
    };
    CB1 = box("CB1", "IP地址：");
    CB2 = box("CB2", "默认网关：");
    CB3 = box("CB3", "子网掩码：");
    CB4 = box("CB4", "MAC 地址：");
    CB5 = box("CB5", "服务器IP：");
    CB6 = box("CB6", "工作方式：");
    CB7 = box("CB7", "通讯端口：");
    Edit1 = edit("Edit1", 15);
    Edit2 = edit("Edit2", 15);
    Edit3 = edit("Edit3", 15);
    Edit4 = edit("Edit4", 17);
    Edit5 = edit("Edit5", 15);
    Edit6 = edit("Edit6", 5);
    // Digits only in the port.
    Edit6->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit6));
    // The MAC is typed in upper case.
    connect(Edit4, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = Edit4->cursorPosition();
        Edit4->setText(t.toUpper());
        Edit4->setCursorPosition(at);
    });
    CB6_Flag = new QComboBox(this);
    CB6_Flag->setObjectName(QStringLiteral("CB6_Flag"));
    CB6_Flag->addItems({QStringLiteral("服务器"), QStringLiteral("客户端")});
    CB6_Flag->setEnabled(false);
    const QList<QPair<QCheckBox*, QWidget*>> items{{CB1, Edit1}, {CB2, Edit2},    {CB3, Edit3}, {CB4, Edit4},
                                                   {CB5, Edit5}, {CB6, CB6_Flag}, {CB7, Edit6}};
    int row = 0;
    for (const auto& [check, field] : items) {
        QWidget* f = field;
        connect(check, &QCheckBox::toggled, f, [f](bool on) { f->setEnabled(on); });
        grid->addWidget(check, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }

    S_OK = new QPushButton(QStringLiteral("确定(&O)"), this);
    S_OK->setObjectName(QStringLiteral("S_OK"));
    S_OK->setDefault(true);
    S_Exit = new QPushButton(QStringLiteral("取消(&C)"), this);
    S_Exit->setObjectName(QStringLiteral("S_Exit"));
    connect(S_OK, &QPushButton::clicked, this, &TFrmNetinfo::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmNetinfo::S_ExitClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    FormShow();
}

void TFrmNetinfo::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    Edit1->setText(block_.address(NetParamBlock::Ip));
    Edit2->setText(block_.address(NetParamBlock::Gateway));
    Edit3->setText(block_.address(NetParamBlock::Mask));
    Edit4->setText(block_.mac());
    Edit5->setText(block_.address(NetParamBlock::ServerIp));
    CB6_Flag->setCurrentIndex(quint8(block_.bytes[NetParamBlock::Mode]) < CB6_Flag->count()
                                  ? quint8(block_.bytes[NetParamBlock::Mode])
                                  : -1);
    Edit6->setText(QString::number(block_.port()));
}

void TFrmNetinfo::tell(const MessageText& m)
{
    prompter_->info(this, infoCaption_, lang_.message(QLatin1String(m.key), QString::fromUtf8(m.text)));
}

void TFrmNetinfo::enableControls(bool enabled)
{
    S_OK->setEnabled(enabled && !failed_);
    S_Exit->setEnabled(enabled);
}

bool TFrmNetinfo::takeFields()
{
    NetParamBlock b = block_;
    struct Address {
        QCheckBox* check;
        QLineEdit* edit;
        int at;
        MessageText refusal;
    };
    const auto address = [&](const Address& a) {
        if (!a.check->isChecked())
            return true;
        const auto parsed = ParseIPv4(a.edit->text());
        if (!parsed) {
            tell(a.refusal);
            a.edit->setFocus();
            return false;
        }
        b.setAddress(a.at, *parsed);
        return true;
    };
    if (!address({CB1, Edit1, NetParamBlock::Ip, kBadIpText}) || !address({CB2, Edit2, NetParamBlock::Gateway, kBadGatewayText}) ||
        !address({CB3, Edit3, NetParamBlock::Mask, kBadMaskText}))
        return false;
    if (CB4->isChecked()) {
        const auto mac = ParseMac(Edit4->text());
        if (!mac) {
            tell(kBadMacText);
            Edit4->setFocus();
            return false;
        }
        b.setMac(*mac);
    }
    if (!address({CB5, Edit5, NetParamBlock::ServerIp, kBadServerText}))
        return false;
    if (CB7->isChecked()) {
        // An empty port stands for the usual one.
        const auto port = Edit6->text().isEmpty() ? std::optional<quint16>(kDefaultPort) : ParsePort(Edit6->text());
        if (!port) {
            tell(kBadPortText);
            Edit6->setFocus();
            return false;
        }
        b.setPort(*port);
    }
    if (CB6->isChecked() && CB6_Flag->currentIndex() >= 0)
        b.bytes[NetParamBlock::Mode] = static_cast<char>(CB6_Flag->currentIndex());
    block_ = b;
    return true;
}

void TFrmNetinfo::S_OKClick()
{
    if (busy() || failed_)
        return;
    const QList<QCheckBox*> checks{CB1, CB2, CB3, CB4, CB5, CB6, CB7};
    if (std::none_of(checks.begin(), checks.end(), [](QCheckBox* c) { return c->isChecked(); })) {
        reject();
        return;
    }
    if (!takeFields() || !hooks_.set)
        return;
    setBusy(true);
    QPointer<TFrmNetinfo> self(this);
    hooks_.set(block_, Edit1->text(), [self](NetSetResult r) {
        if (!self)
            return;
        if (r == NetSetResult::Failed)
            self->failed_ = true;
        self->setBusy(false);
        if (r == NetSetResult::Failed) {
            self->tell(kNetSetFailedText);
        } else if (r == NetSetResult::Set) {
            self->tell(kSetDone);
            self->accept();
        }
    });
}

void TFrmNetinfo::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
