/*
 * Builds the dialog that adds or edits a terminal and hands its contents over for saving. The
 * constructor creates the widgets and connects the slots last; the type list then decides which
 * page of groups_ is in front. On OK, edited() packs the widgets into a TerminalEdit, the save
 * hook judges it, and the SaveResult decides whether the dialog closes or stays open with a
 * message. The enabled state of E_ID is shared state: it selects the mode passed to the hook and
 * the field that gets the focus after a refusal.
 */
#include "FrmNew.h"

#include "LanguageUi.h"
#include "TerminalLink.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The caption bytes are UTF-8, hence fromUtf8 here, while the object name is plain ASCII. The
// buddy is the field that gets the focus through the label's shortcut key, so it must exist before
// its label is made.
QLabel* label(QWidget* parent, const char* name, const char* caption, QWidget* buddy)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}

// Hands the pointer back with its concrete type, so a widget can be created, named and assigned to
// its member in one expression.
template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

// lang is kept by reference and prompter as a bare pointer, so both must outlive the dialog. E_ID
// is left enabled, which means a new dialog starts in add mode; a caller that wants to edit has to
// disable it.
TFrmNew::TFrmNew(Hooks hooks, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
                 QWidget* parent)
    : QDialog(parent),
      hooks_(std::move(hooks)),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(QStringLiteral("FrmNew"));
    setWindowTitle(QStringLiteral("终端管理"));
    setModal(true);

    auto* typeBox = named(new QGroupBox(QStringLiteral("设备类型"), this), "GroupBox3");
    E_Type = named(new QComboBox(typeBox), "E_Type");
    E_Type->addItems({QStringLiteral("指纹/卡 识别"), QStringLiteral("人脸识别 MienTrak")});
    E_Type->setCurrentIndex(0);
    auto* typeRow = new QHBoxLayout(typeBox);
    typeRow->addWidget(label(typeBox, "Label7", "设备类型", E_Type));
    typeRow->addWidget(E_Type, 1);

    auto* info = named(new QGroupBox(QStringLiteral("终端信息"), this), "GroupBox1");
    // Zero digits also match, so an empty number passes the validator; rejecting it is left to the
    // save hook, which can answer Incomplete.
    const auto digits = QRegularExpression(QStringLiteral("[0-9]{0,8}"));
    E_ID = named(new QLineEdit(info), "E_ID");
    E_ID->setMaxLength(8);
    E_ID->setValidator(new QRegularExpressionValidator(digits, E_ID));
    E_SID = named(new QLineEdit(info), "E_SID");
    E_SID->setMaxLength(8);
    E_SID->setValidator(new QRegularExpressionValidator(digits, E_SID));
    Label6 = named(new QLabel(QStringLiteral("(机器号必须和设备中的机器号相同)"), info), "Label6");
    E_Name = named(new QLineEdit(info), "E_Name");
    E_Name->setMaxLength(50);
    E_Group = named(new QComboBox(info), "E_Group");
    // The position in the list is the value handed on: the first group gives FloorID 0, the fifth
    // gives 4. Reordering the items would change the meaning of saved terminals.
    E_Group->addItems({QStringLiteral("第1组"), QStringLiteral("第2组"), QStringLiteral("第3组"), QStringLiteral("第4组"),
                       QStringLiteral("第5组")});
    E_ZT = named(new QComboBox(info), "E_ZT");
    // Here too the index is what edited() passes on, as RecStatus 0 to 2.
    E_ZT->addItems({QStringLiteral("实际状态"), QStringLiteral("上班"), QStringLiteral("下班")});
    auto* fields = new QGridLayout;
    fields->addWidget(label(info, "Label1", "编号", E_ID), 0, 0);
    fields->addWidget(E_ID, 0, 1);
    fields->addWidget(label(info, "Label2", "机器号", E_SID), 1, 0);
    fields->addWidget(E_SID, 1, 1);
    fields->addWidget(Label6, 2, 1);
    fields->addWidget(label(info, "Label3", "机器名称", E_Name), 3, 0);
    fields->addWidget(E_Name, 3, 1);
    fields->addWidget(label(info, "Label4", "设备组", E_Group), 4, 0);
    fields->addWidget(E_Group, 4, 1);
    fields->addWidget(label(info, "Label5", "考勤状态", E_ZT), 5, 0);
    fields->addWidget(E_ZT, 5, 1);

    // The link modes and the face terminal's parameters share one place.
    groups_ = new QStackedWidget(info);
    GroupBox2 = named(new QGroupBox(QStringLiteral("通讯方式"), groups_), "GroupBox2");
    // The five buttons share GroupBox2 as parent, which makes them mutually exclusive. Their order
    // on screen differs from their numbering in edited().
    RB4 = named(new QRadioButton(QStringLiteral("USB(无驱)"), GroupBox2), "RB4");
    RB2 = named(new QRadioButton(QStringLiteral("网络"), GroupBox2), "RB2");
    RB5 = named(new QRadioButton(QStringLiteral("网络（客户端）"), GroupBox2), "RB5");
    RB1 = named(new QRadioButton(QStringLiteral("USB(有驱)"), GroupBox2), "RB1");
    RB3 = named(new QRadioButton(QStringLiteral("RS485"), GroupBox2), "RB3");
    RB4->setChecked(true);
    E_IP = named(new QLineEdit(GroupBox2), "E_IP");
    E_Com2 = named(new QComboBox(GroupBox2), "E_Com2");
    // Each COM number names a serial device in a fixed order; the list shows which.
    const QStringList devices = SystemSerialPorts().devices();
    // The list has eight entries whatever is plugged in, so an index means the same port number
    // everywhere. With two devices found, entry 1 reads "COM2 (second device)" and entry 2 just
    // "COM3". The devices are read once, when the dialog is built.
    for (int i = 0; i < 8; ++i) {
        const QString com = QStringLiteral("COM%1").arg(i + 1);
        E_Com2->addItem(i < devices.size() ? com + QStringLiteral(" (") + devices[i] + QLatin1Char(')') : com);
    }
    E_Com2->setCurrentIndex(0);
    auto* links = new QGridLayout(GroupBox2);
    links->addWidget(RB4, 0, 0);
    links->addWidget(RB2, 1, 0);
    links->addWidget(E_IP, 1, 1);
    links->addWidget(RB5, 2, 0);
    links->addWidget(RB1, 3, 0);
    links->addWidget(RB3, 4, 0);
    links->addWidget(E_Com2, 4, 1);

    GroupBox4 = named(new QGroupBox(QStringLiteral("通讯参数"), groups_), "GroupBox4");
    F_IP = named(new QLineEdit(GroupBox4), "F_IP");
    F_pwd = named(new QLineEdit(GroupBox4), "F_pwd");
    F_pwd->setEchoMode(QLineEdit::Password);
    F_Port = named(new QLineEdit(QStringLiteral("33302"), GroupBox4), "F_Port");
    F_Port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), F_Port));
    auto* face = new QFormLayout(GroupBox4);
    face->addRow(label(GroupBox4, "Label8", "IP地址", F_IP), F_IP);
    face->addRow(label(GroupBox4, "Label9", "通讯密码", F_pwd), F_pwd);
    face->addRow(label(GroupBox4, "Label10", "通讯端口", F_Port), F_Port);
    groups_->addWidget(GroupBox2);
    groups_->addWidget(GroupBox4);
    // Has to agree with index 0 of E_Type: the slots are not connected yet, so E_TypeChange does
    // not set the first page.
    groups_->setCurrentWidget(GroupBox2);

    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->addLayout(fields);
    infoColumn->addWidget(groups_);

    S_OK = named(new QPushButton(QStringLiteral("确定(&O)"), this), "S_OK");
    S_OK->setDefault(true);
    S_Exit = named(new QPushButton(QStringLiteral("取消(&C)"), this), "S_Exit");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* top = new QVBoxLayout(this);
    top->addWidget(typeBox);
    top->addWidget(info);
    top->addLayout(buttons);

    // Connected after all widgets are filled, so no slot runs on a half-built dialog.
    connect(E_Type, &QComboBox::currentIndexChanged, this, &TFrmNew::E_TypeChange);
    connect(RB2, &QRadioButton::clicked, this, &TFrmNew::RB2Click);
    connect(S_OK, &QPushButton::clicked, this, &TFrmNew::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmNew::S_ExitClick);
}

// isEnabled() is also false while a parent is disabled, so disabling the whole dialog would make
// this report edit mode.
bool TFrmNew::addMode() const
{
    return E_ID->isEnabled();
}

QWidget* TFrmNew::frontGroup() const
{
    return groups_->currentWidget();
}

// Accepts just the two pages added in the constructor; QStackedWidget ignores other widgets with a
// warning.
void TFrmNew::bringToFront(QWidget* group)
{
    groups_->setCurrentWidget(group);
}

void TFrmNew::showEvent(QShowEvent* event)
{
    // Show events can arrive repeatedly, for example after hiding and showing again, but texts and
    // fonts are applied on the first one only.
    if (!shown_) {
        shown_ = true;
        ApplyLanguageToForm(this, lang_, font_);
        // Starts from the label's current font so that weight and style survive; just the family
        // and a positive size are replaced, since Qt refuses point sizes of zero or less.
        QFont f = Label6->font();
        f.setFamily(font_.FontName);
        if (font_.FontSize > 0)
            f.setPointSize(font_.FontSize);
        Label6->setFont(f);
    }
    QDialog::showEvent(event);
}

// Any index other than 1, including -1 for no choice, counts as a terminal with link modes. The
// hint in Label6 is hidden for the face terminal.
void TFrmNew::E_TypeChange(int index)
{
    const bool face = index == 1;
    bringToFront(face ? static_cast<QWidget*>(GroupBox4) : GroupBox2);
    Label6->setVisible(!face);
}

// Bound to clicked, which setChecked() does not emit, so selecting the button from code leaves
// E_IP alone. A stored address replaces what was typed; an empty answer keeps it.
void TFrmNew::RB2Click()
{
    if (E_ID->text().isEmpty() || !hooks_.storedAddress)
        return;
    const QString address = hooks_.storedAddress(E_ID->text());
    if (!address.isEmpty())
        E_IP->setText(address);
}

// Copies the link fields and the face fields alike, whichever page is in front; DeviceType tells
// the receiver which set applies. An index of -1 becomes 0 through qMax.
TerminalEdit TFrmNew::edited() const
{
    TerminalEdit e;
    e.ClientNumber = E_ID->text();
    e.ClientID = E_SID->text();
    e.ClientName = E_Name->text();
    e.RecStatus = qMax(0, E_ZT->currentIndex());
    e.FloorID = qMax(0, E_Group->currentIndex());
    e.DeviceType = E_Type->currentIndex() == 1 ? 1 : 0;
    // The array position is the LinkButton value: RB1 gives 0, RB2 gives 1, up to RB5 with 4. The
    // 3 set below stands for RB4, the constructor's default, in case no button is checked.
    const QRadioButton* buttons[] = {RB1, RB2, RB3, RB4, RB5};
    e.LinkButton = 3;
    for (int i = 0; i < 5; ++i) {
        if (buttons[i]->isChecked())
            e.LinkButton = i;
    }
    e.ComIndex = qMax(0, E_Com2->currentIndex());
    e.IPaddress = E_IP->text();
    e.FaceAddress = F_IP->text();
    e.FacePassword = F_pwd->text();
    e.FacePort = F_Port->text();
    return e;
}

// Saved is the one result that closes the dialog; the others keep the input for another try.
// Without a save hook the result is Failed with an empty error text.
void TFrmNew::S_OKClick()
{
    const bool adding = addMode();
    QString error;
    const SaveResult r = hooks_.save ? hooks_.save(edited(), adding, &error) : SaveResult::Failed;
    switch (r) {
    case SaveResult::Saved:
        accept();
        return;
    case SaveResult::Incomplete:
        prompter_->info(this, infoCaption_, lang_.message(QStringLiteral("Msg85"), QStringLiteral("终端信息输入不完整！")));
        // An edited terminal's number cannot be changed: the first field to fix gets the focus.
        if (adding)
            E_ID->setFocus();
        else if (ParseMachineNumber(E_SID->text()))
            E_Name->setFocus();
        else
            E_SID->setFocus();
        return;
    case SaveResult::Duplicate:
        // When editing, E_ID is disabled and cannot take the focus, so E_SID gets it instead.
        prompter_->info(this, infoCaption_,
                        lang_.message(QStringLiteral("Msg86"), QStringLiteral("机器编号或机器序号已经存在！")));
        (adding ? E_ID : E_SID)->setFocus();
        return;
    case SaveResult::Failed:
        prompter_->error(this, infoCaption_, error);
        return;
    }
}

void TFrmNew::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
