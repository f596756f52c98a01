#include "FrmSearchDevice.h"

#include "LanguageUi.h"
#include "NetworkCommands.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr MessageText kServer{"Msg225", "服务器"};
constexpr MessageText kClient{"Msg226", "客户端"};
constexpr MessageText kSetDone{"Msg224", "设置完成，请重新搜索设备，进行确认。"};
constexpr MessageText kBadMachine{"MsgLanMachineNumber", "请输入机器号(0-4294967295)！"};
constexpr MessageText kNoSocket{"MsgLanSocket", "无法打开UDP端口："};
constexpr int kMacColumn = 7;

QString Text(const Language& lang, const MessageText& m)
{
    return lang.message(QLatin1String(m.key), QString::fromUtf8(m.text));
}

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

TFrmSearchDevice::TFrmSearchDevice(const LanEndpoints& endpoints, std::function<int(QDialog&)> runDialog,
                                   Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
                                   QWidget* parent)
    : QDialog(parent), runDialog_(std::move(runDialog)), prompter_(prompter), lang_(lang), font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmSearchDevice"));
    setWindowTitle(QStringLiteral("FrmSearchDevice"));
    setModal(true);
    B_Sel = Named(new QPushButton(QStringLiteral("搜索"), this), "B_Sel");
    B_Set = Named(new QPushButton(QStringLiteral("设置"), this), "B_Set");
    B_Set->setEnabled(false);
    ListView = Named(new QTreeWidget(this), "ListView");
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSortingEnabled(false);
    const QStringList captions{QStringLiteral("序号"), QStringLiteral("设备类型"), QStringLiteral("机器号"),
                               QStringLiteral("序列号"), QStringLiteral("IP"), QStringLiteral("MASK"),
                               QStringLiteral("Gate"), QStringLiteral("MAC"), QStringLiteral("Server IP"),
                               QStringLiteral("Port"), QStringLiteral("Mode"), QStringLiteral("固件版本")};
    ListView->setHeaderLabels(captions);
    const int widths[] = {50, 80, 80, 120, 80, 80, 80, 110, 80, 60, 60, 80};
    for (int i = 0; i < 12; ++i)
        ListView->setColumnWidth(i, widths[i]);
    UDPServer = new LanSearchSocket(endpoints, this);
    UDPServer->setObjectName(QStringLiteral("UDPServer"));
    bound_ = UDPServer->bind(&bindError_);

    connect(B_Sel, &QPushButton::clicked, this, &TFrmSearchDevice::B_SelClick);
    connect(B_Set, &QPushButton::clicked, this, &TFrmSearchDevice::B_SetClick);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TFrmSearchDevice::ListViewClick);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, &TFrmSearchDevice::ListViewDblClick);
    connect(UDPServer, &LanSearchSocket::searchReply, this, &TFrmSearchDevice::AddSearchReplyRow);
    connect(UDPServer, &LanSearchSocket::setReply, this, &TFrmSearchDevice::setReplied);

    auto* top = new QHBoxLayout;
    top->addWidget(B_Sel);
    top->addWidget(B_Set);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListView, 1);
    resize(992, 487);
    FormShow();
}

bool TFrmSearchDevice::bound(QString* error) const
{
    if (!bound_ && error)
        *error = Text(lang_, kNoSocket) + QString::number(UDPServer->endpoints().localPort) + u' ' + bindError_;
    return bound_;
}

void TFrmSearchDevice::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
}

void TFrmSearchDevice::B_SelClick()
{
    ListView->clear();
    B_Set->setEnabled(false);
    QString error;
    if (!UDPServer->send(LanSearchRequest(), &error))
        prompter_->error(this, infoCaption_, error);
}

void TFrmSearchDevice::AddSearchReplyRow(const LanSearchReply& r)
{
    auto* item = new QTreeWidgetItem(ListView);
    item->setText(0, QString::number(ListView->topLevelItemCount()));
    const QStringList columns{r.deviceType, QString::number(r.machine), r.serial, r.ip, r.mask, r.gateway, r.mac,
                              r.serverIp, QString::number(r.port), Text(lang_, r.mode == 0 ? kServer : kClient),
                              r.firmware};
    for (int i = 0; i < columns.size(); ++i)
        item->setText(i + 1, columns[i]);
}

void TFrmSearchDevice::ListViewClick()
{
    B_Set->setEnabled(!ListView->selectedItems().isEmpty());
}

void TFrmSearchDevice::ListViewDblClick()
{
    if (!ListView->selectedItems().isEmpty())
        B_SetClick();
}

QString TFrmSearchDevice::selectedMac() const
{
    const QList<QTreeWidgetItem*> chosen = ListView->selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text(kMacColumn);
}

void TFrmSearchDevice::B_SetClick()
{
    if (ListView->selectedItems().isEmpty())
        return;
    TFrmUDPSet set(*this, lang_, font_, this);
    if (runDialog_)
        runDialog_(set);
    else
        set.exec();
}

bool TFrmSearchDevice::SendLanSetRequest(const TDeviceInfo& info)
{
    LanSetField bad = LanSetField::None;
    const std::optional<QByteArray> request = LanSetRequest(info, &bad);
    if (!request) {
        const MessageText* refusal = &kBadMacText;
        switch (bad) {
        case LanSetField::MachineNumber: refusal = &kBadMachine; break;
        case LanSetField::IPAddress: refusal = &kBadIpText; break;
        case LanSetField::Mask: refusal = &kBadMaskText; break;
        case LanSetField::Gateway: refusal = &kBadGatewayText; break;
        case LanSetField::ServerIP: refusal = &kBadServerText; break;
        case LanSetField::Port: refusal = &kBadPortText; break;
        case LanSetField::MacAddress:
        case LanSetField::None: break;
        }
        prompter_->info(this, infoCaption_, Text(lang_, *refusal));
        return false;
    }
    QString error;
    if (!UDPServer->send(*request, &error)) {
        prompter_->error(this, infoCaption_, error);
        return false;
    }
    return true;
}

void TFrmSearchDevice::setReplied(bool done)
{
    prompter_->info(this, infoCaption_, Text(lang_, done ? kSetDone : kNetSetFailedText));
}

TFrmUDPSet::TFrmUDPSet(TFrmSearchDevice& search, const Language& lang, const TFontSet& font, QWidget* parent)
    : QDialog(parent), search_(search), lang_(lang), font_(font)
{
    setObjectName(QStringLiteral("FrmUDPSet"));
    setWindowTitle(QStringLiteral("FrmUDPSet"));
    setModal(true);
    GB01 = Named(new QGroupBox(QStringLiteral("验证信息"), this), "GB01");
    GB02 = Named(new QGroupBox(QStringLiteral("设置信息"), this), "GB02");
    auto* credentials = new QFormLayout(GB01);
    auto* settings = new QFormLayout(GB02);
    const auto row = [](QFormLayout* form, QGroupBox* box, const char* label, const char* caption, const char* edit,
                        QLabel** l, QLineEdit** e) {
        *l = Named(new QLabel(QString::fromUtf8(caption), box), label);
        *e = Named(new QLineEdit(box), edit);
        (*l)->setBuddy(*e);
        form->addRow(*l, *e);
    };
    row(credentials, GB01, "L01", "用户名", "Edit1", &L01, &Edit1);
    row(credentials, GB01, "L02", "密  码", "Edit2", &L02, &Edit2);
    Edit1->setMaxLength(int(kLanCredentialBytes));
    Edit2->setMaxLength(int(kLanCredentialBytes));
    Edit2->setEchoMode(QLineEdit::Password);
    row(settings, GB02, "L03", "机器号", "Edit3", &L03, &Edit3);
    row(settings, GB02, "L04", "IP", "Edit4", &L04, &Edit4);
    row(settings, GB02, "L05", "Mask", "Edit5", &L05, &Edit5);
    row(settings, GB02, "L06", "Gate", "Edit6", &L06, &Edit6);
    row(settings, GB02, "L07", "Server IP", "Edit7", &L07, &Edit7);
    row(settings, GB02, "L08", "Port", "Edit8", &L08, &Edit8);
    L09 = Named(new QLabel(QStringLiteral("Mode"), GB02), "L09");
    CB01 = Named(new QComboBox(GB02), "CB01");
    CB01->addItems({QStringLiteral("服务器"), QStringLiteral("客户端")});
    settings->addRow(L09, CB01);
    B_Set = Named(new QPushButton(QStringLiteral("设置"), this), "B_Set");
    B_Set->setDefault(true);
    connect(B_Set, &QPushButton::clicked, this, &TFrmUDPSet::B_SetClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GB01);
    layout->addWidget(GB02);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(B_Set);
    layout->addLayout(buttons);
    resize(278, 366);
    FormShow();
}

void TFrmUDPSet::FormShow()
{
    // The mode list from the language file, then the server again.
    ApplyLanguageToForm(this, lang_, font_);
    CB01->setCurrentIndex(0);
}

void TFrmUDPSet::B_SetClick()
{
    TDeviceInfo info;
    info.UserName = Edit1->text();
    info.Password = Edit2->text();
    info.MacAddress = search_.selectedMac();
    info.MachineNumber = Edit3->text();
    info.IPAddress = Edit4->text();
    info.Mask = Edit5->text();
    info.Gateway = Edit6->text();
    info.ServerIP = Edit7->text();
    info.Port = Edit8->text();
    info.Mode = static_cast<quint8>(CB01->currentIndex() == 1 ? 1 : 0);
    if (search_.SendLanSetRequest(info))
        accept();
}

}  // namespace quorvel
