/*
 * Shows and edits the parameters of a terminal on one form that is adapted to the device family.
 * build() creates every field for every family, then AdaptSetFormToDeviceType() shows, enables or
 * disables them according to the table in FormOf(). Values enter through setValues() and leave
 * through shownValues(), with base_ carrying whatever has no widget; takeValues() adds the input
 * checks before S_OKClick gives the result to the apply hook. The verification mode is edited in
 * Panel3, which exchanges a numeric code with L_bdfs2. Initialising and clearing records disable
 * the form until operationEnded() is called.
 */
#include "FrmSet.h"

#include "LanguageUi.h"
#include "SpinEdit.h"
#include "TerminalParamsFill.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Serves both as the dialog's object name and as the section in which its language texts are
// looked up.
const QString kSection = QStringLiteral("FrmSet");

// What a device family changes on the designed form.
struct FamilyForm {
    // Each flag lifts a state that build() sets, hidden or disabled; false leaves the widgets as
    // they were built.
    bool password = false;  // Label1, E_pass shown
    bool verify = false;    // Label18, L_bdfs2 shown
    bool restart = false;   // Label21, sTimePicker1 shown
    bool vendor = false;    // Label22..24, Edit3..5 enabled
    bool cards = false;     // Label19, Label20, Edit1, Edit2 enabled
    // Object names, resolved with findChild. A label and its field are listed separately, and
    // naming a group box disables everything inside it.
    QStringList off;        // disabled
};

// The initialisers are positional: password, verify, restart, vendor, cards, then the names to
// disable. Family 3, for instance, shows the password, enables the vendor and card fields and
// disables nothing. A family without a case gives nullopt, and the form then stays as build() left
// it.
std::optional<FamilyForm> FormOf(int family)
{
    const auto names = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* n : list)
            out << QLatin1String(n);
        return out;
    };
    switch (family) {
    case 0:
    case 1:
        return FamilyForm{true, false, false, false, false,
                          names({"Label11", "E_Ring", "Label12", "E_Wiegand", "Label13", "E_wghead", "Label14",
                                 "E_Locktime", "Label17", "EdtMagnetic"})};
    case 2:
    case 15:
        return FamilyForm{true, false, false, true, false,
                          names({"Label12", "E_Wiegand", "Label13", "E_wghead", "Label17", "EdtMagnetic"})};
    case 3: return FamilyForm{true, false, false, true, true, {}};
    case 4: return FamilyForm{true, false, false, true, false, names({"Label16", "E_Update"})};
    case 5:
        return FamilyForm{true, true, true, false, false,
                          names({"Label17", "EdtMagnetic", "E_RealTime", "Label11", "E_Ring", "Label12", "E_Wiegand",
                                 "Label13", "E_wghead", "Label14", "E_Locktime"})};
    case 6: return FamilyForm{true, true, false, false, false, names({"Label17", "EdtMagnetic"})};
    case 7: return FamilyForm{true, false, false, false, false, names({"Label11", "E_Ring", "Label16", "E_Update"})};
    case 8:
        return FamilyForm{true, false, false, false, false,
                          names({"E_vol", "E_language", "E_TTFormat", "E_Space", "E_RealTime", "E_DTFormat",
                                 "E_Workcode", "E_Ring", "Label3", "Label5", "Label15", "Label8", "Label11", "Label17",
                                 "EdtMagnetic", "Label9", "Label19", "Label20", "Edit1", "Edit2"})};
    case 9:
        return FamilyForm{true, false, false, false, true,
                          names({"E_Sleep", "E_vol", "E_language", "E_TTFormat", "E_Space", "E_RealTime",
                                 "E_DTFormat", "E_Workcode", "E_Ring", "Label2", "Label3", "Label5", "Label15",
                                 "Label8", "Label11", "Label17", "EdtMagnetic", "Label9"})};
    case 10:
        return FamilyForm{true, true, true, false, false,
                          names({"Label17", "EdtMagnetic", "Label12", "E_Wiegand", "Label13", "E_wghead",
                                 "E_RealTime"})};
    case 11:
        return FamilyForm{true, false, true, false, false,
                          names({"Label17", "EdtMagnetic", "Label16", "E_Update", "Label6", "E_ver", "Label11",
                                 "E_Ring", "Label12", "E_Wiegand", "Label13", "E_wghead", "Label14", "E_Locktime"})};
    // With all four groups, S_default and S_OK disabled, the buttons still usable are S_Init,
    // S_DelRec and S_Exit.
    case 12:
        return FamilyForm{false, false, false, false, false,
                          names({"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "S_default", "S_OK"})};
    case 13:
        return FamilyForm{false, false, false, false, false,
                          names({"GroupBox3", "GroupBox4", "Label6", "E_ver", "Label16", "E_Update", "Label9",
                                 "E_Workcode", "Label11", "E_Ring", "Label14", "E_Locktime", "Label17", "EdtMagnetic",
                                 "Label2", "E_Sleep", "Label3", "E_vol"})};
    case 14: return FamilyForm{true, true, true, false, false, names({"E_RealTime"})};
    default: return std::nullopt;
    }
}

// An index outside the list selects nothing instead of a wrong entry: 7 in a list of three becomes
// -1. Signals are blocked, so filling E_Wiegand this way does not run E_WiegandChange.
void select(QComboBox* combo, int index)
{
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

QString digitsOrEmpty(std::optional<int> v)
{
    return v ? QString::number(*v) : QString();
}

}  // namespace

// lang is held by reference and prompter as a bare pointer; both must outlive the dialog.
TFrmSet::TFrmSet(int deviceFamily, QString modelName, const Language& lang, const TFontSet& font, Prompter* prompter,
                 QString infoCaption, Hooks hooks, QWidget* parent)
    : QDialog(parent),
      family_(deviceFamily),
      model_(std::move(modelName)),
      lang_(lang),
      font_(font),
      prompter_(prompter),
      infoCaption_(std::move(infoCaption)),
      hooks_(std::move(hooks))
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("终端参数设置"));
    setModal(true);
    build();
    // Takes the freshly built fields as the starting values, so shownValues() has a complete base
    // even if setValues() is never called. It needs the widgets, hence after build().
    base_ = shownValues();
    ApplyLanguageToForm(this, lang_, font_);
    translateLists();
    // Comes after the general translation because family 6 replaces the caption of Label11 and the
    // items of E_Ring with texts of its own, which would otherwise be overwritten.
    AdaptSetFormToDeviceType();
}

// Creates the complete form regardless of family. Fields that only some families have start hidden
// or disabled, and AdaptSetFormToDeviceType() brings them in.
void TFrmSet::build()
{
    auto* top = new QVBoxLayout(this);
    auto* groups = new QGridLayout;
    top->addLayout(groups);

    struct Grid {
        QGroupBox* box;
        QGridLayout* layout;
        // Next free line of the group; row() takes the Grid by reference and advances it, so
        // fields appear in the order of the calls.
        int row = 0;
    };
    const auto group = [&](QGroupBox*& box, const char* name) {
        box = new QGroupBox(this);
        box->setObjectName(QLatin1String(name));
        return Grid{box, new QGridLayout(box)};
    };
    // Besides passing on the focus, the buddy link is how takeValues() finds the caption of a
    // refused field. The label is returned so that callers can hide or disable it along with the
    // field.
    const auto row = [&](Grid& g, const char* labelName, const char* caption, QWidget* field, const char* name) {
        auto* l = new QLabel(QString::fromUtf8(caption), g.box);
        l->setObjectName(QLatin1String(labelName));
        l->setBuddy(field);
        field->setObjectName(QLatin1String(name));
        g.layout->addWidget(l, g.row, 0);
        g.layout->addWidget(field, g.row, 1);
        ++g.row;
        return l;
    };
    const auto spin = [&](Grid& g, TSpinEdit*& field, int min, int max, const char* labelName, const char* caption,
                          const char* name) {
        field = new TSpinEdit(min, max, g.box);
        // Starts at 0 rather than empty, so an untouched field already holds a number.
        field->setText(QStringLiteral("0"));
        return row(g, labelName, caption, field, name);
    };
    // The item order is part of the data: the index is what setValues() and shownValues()
    // exchange, so items must not be reordered for looks.
    const auto list = [&](Grid& g, QComboBox*& field, std::initializer_list<const char*> items, int index,
                          const char* labelName, const char* caption, const char* name) {
        field = new QComboBox(g.box);
        for (const char* item : items)
            field->addItem(QString::fromUtf8(item));
        field->setCurrentIndex(index);
        return row(g, labelName, caption, field, name);
    };
    const auto edit = [&](Grid& g, QLineEdit*& field, int maxLength, const char* labelName, const char* caption,
                          const char* name) {
        field = new QLineEdit(g.box);
        field->setMaxLength(maxLength);
        return row(g, labelName, caption, field, name);
    };
    const char* offOn[] = {"禁用", "启用"};

    Grid g1 = group(GroupBox1, "GroupBox1");
    // The helper returns the label only, so label and field are hidden one by one. The password
    // flag shows both again.
    spin(g1, E_pass, 0, 999999, "Label1", "管理密码(0-999999)：", "E_pass")->hide();
    E_pass->hide();
    spin(g1, E_Sleep, 0, 250, "Label2", "休眠时间(0-250 分钟)：", "E_Sleep");
    spin(g1, E_vol, 0, 5, "Label3", "音量(0-5)：", "E_vol");
    // No family flag shows this list or E_RealTime, yet both still take part in setValues() and
    // shownValues(), so their values pass through the dialog.
    list(g1, E_language, {"中文简体", "中文繁体", "英语", "法语", "西班牙语", "葡萄牙语"}, 0, "Label4", "语言：",
         "E_language")
        ->hide();
    E_language->hide();
    list(g1, E_DTFormat, {"yy-mm-dd", "mm/dd/yy", "dd/mm/yy"}, 0, "Label5", "日期显示格式：", "E_DTFormat");
    list(g1, E_TTFormat, {"24 小时制", "12 小时制"}, 0, "Label15", "时间显示格式：", "E_TTFormat");

    Grid g2 = group(GroupBox2, "GroupBox2");
    list(g2, E_ver, {"普通", "良好", "精确"}, 1, "Label6", "比对精度：", "E_ver");
    spin(g2, E_Record, 0, 5000, "Label7", "记录报警阈值(0-5000)：", "E_Record");
    spin(g2, E_Space, 0, 250, "Label8", "重复考勤的时间间隔(0-250 分钟)：", "E_Space");
    list(g2, E_Update, {offOn[0], offOn[1]}, 0, "Label16", "智能更新指纹模板：", "E_Update");
    list(g2, E_Workcode, {offOn[0], offOn[1]}, 0, "Label9", "工种码提示：", "E_Workcode");
    list(g2, E_RealTime, {offOn[0], offOn[1]}, 0, "Label10", "实时监控：", "E_RealTime")->hide();
    E_RealTime->hide();
    list(g2, E_Ring, {offOn[0], offOn[1]}, 0, "Label11", "打铃功能：", "E_Ring");
    // The third entry, index 2, is the mode with a fixed area code, the one for which
    // E_WiegandChange enables E_wghead.
    list(g2, E_Wiegand, {"韦根26", "Korbe 韦根", "固定韦根区号 韦根"}, 0, "Label12", "韦根模式：", "E_Wiegand");
    spin(g2, E_wghead, 0, 254, "Label13", "固定韦根区号(0-254)：", "E_wghead");
    spin(g2, E_Locktime, 0, 15, "Label14", "锁控延时(0-15 秒)：", "E_Locktime");
    spin(g2, EdtMagnetic, 0, 250, "Label17", "门磁报警时延(0-250)：", "EdtMagnetic");
    L_bdfs2 = new QLineEdit(GroupBox2);
    L_bdfs2->setReadOnly(true);
    // A line edit has no click signal, so the press that opens the panel is caught in
    // eventFilter(). Being read-only, the field gets its code from the panel or from the program,
    // not by typing.
    L_bdfs2->installEventFilter(this);
    row(g2, "Label18", "机器默认的比对方式：", L_bdfs2, "L_bdfs2")->hide();
    L_bdfs2->hide();
    spin(g2, SETime, -60, 60, "Label26", "时间校准(±60)：", "SETime");

    Grid g3 = group(GroupBox3, "GroupBox3");
    // As with hiding, label and field are disabled separately. The cards flag enables them again.
    edit(g3, Edit1, 10, "Label19", "添加卡号：", "Edit1")->setEnabled(false);
    Edit1->setEnabled(false);
    edit(g3, Edit2, 10, "Label20", "删除卡号：", "Edit2")->setEnabled(false);
    Edit2->setEnabled(false);
    sTimePicker1 = new QTimeEdit(QTime(0, 0, 0), GroupBox3);
    sTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    row(g3, "Label21", "机器重启时间：", sTimePicker1, "sTimePicker1")->hide();
    sTimePicker1->hide();

    Grid g4 = group(GroupBox4, "GroupBox4");
    edit(g4, Edit3, 25, "Label22", "厂商名称：", "Edit3")->setEnabled(false);
    edit(g4, Edit4, 50, "Label23", "厂商地址：", "Edit4")->setEnabled(false);
    edit(g4, Edit5, 15, "Label24", "厂商税号：", "Edit5")->setEnabled(false);
    for (QLineEdit* e : {Edit3, Edit4, Edit5}) {
        e->setEnabled(false);
        // textEdited fires for typing but not for setText(), so filling the fields in setValues()
        // does not count as an edit by the operator.
        connect(e, &QLineEdit::textEdited, this, [this] { vendorEdited_ = true; });
    }

    groups->addWidget(GroupBox1, 0, 0);
    groups->addWidget(GroupBox3, 1, 0);
    groups->addWidget(GroupBox4, 2, 0);
    // Spans the three rows that the other groups occupy in the left column.
    groups->addWidget(GroupBox2, 0, 1, 3, 1);

    Label25 = new QLabel(this);
    Label25->setObjectName(QStringLiteral("Label25"));
    Label25->setAlignment(Qt::AlignCenter);
    Label25->setStyleSheet(QStringLiteral("color: blue;"));
    top->addWidget(Label25);

    const auto button = [&](QPushButton*& b, const char* name, const char* caption, QWidget* owner) {
        b = new QPushButton(QString::fromUtf8(caption), owner);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(S_default, "S_default", "显示默认设置", this));
    buttons->addWidget(button(S_Init, "S_Init", "初始化", this));
    buttons->addWidget(button(S_DelRec, "S_DelRec", "清除记录", this));
    buttons->addStretch();
    buttons->addWidget(button(S_OK, "S_OK", "确定(&O)", this));
    buttons->addWidget(button(S_Exit, "S_Exit", "取消(&C)", this));
    S_OK->setDefault(true);
    top->addLayout(buttons);
    // Ties the window to the layout's size hint, so it shrinks or grows as rows are hidden or
    // shown and cannot be resized by hand.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // The verification-mode panel, over the field it edits.
    Panel3 = new QFrame(this);
    // Panel3 is put into no layout, so it floats over the form where placePanel() moves it. The
    // filled background keeps the fields beneath from showing through.
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::Box);
    Panel3->setAutoFillBackground(true);
    auto* panel = new QGridLayout(Panel3);
    // The order gives each box its index in VerifyBoxes, so a caption cannot move without changing
    // which mode it stands for.
    const char* boxes[kVerifyBoxCount] = {"机器默认", "指纹",      "指纹+密码", "指纹+密码+卡", "编号+密码",
                                          "编号+指纹", "编号+密码+指纹", "卡",  "卡+密码",     "卡+指纹"};
    for (int i = 0; i < kVerifyBoxCount; ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(boxes[i]), Panel3);
        box->setObjectName(QStringLiteral("CB%1").arg(i + 1));
        CB[static_cast<std::size_t>(i)] = box;
        // Uses clicked, which only the operator's action or click() emits, so setChecked() from
        // code does not lead back here.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) { verifyBoxClicked(i, on); });
        // The default box, then one column per group.
        const int column = i == 0 ? 0 : (i - 1) / 3;
        const int line = i == 0 ? 0 : (i - 1) % 3 + 1;
        panel->addWidget(box, line, column);
    }
    // Hidden but still part of the state: verifyBoxes() and setVerifyBoxes() treat it like the
    // others. The three boxes checked below are one per column, and opening the panel replaces
    // them with the field's code.
    CB[0]->hide();
    CB[1]->setChecked(true);
    CB[5]->setChecked(true);
    CB[7]->setChecked(true);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch();
    panelButtons->addWidget(button(B_OK, "B_OK", "确定", Panel3));
    panelButtons->addWidget(button(B_Cancel, "B_Cancel", "取消", Panel3));
    panel->addLayout(panelButtons, 4, 0, 1, 3);
    Panel3->adjustSize();
    Panel3->hide();

    connect(S_OK, &QPushButton::clicked, this, &TFrmSet::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSet::S_ExitClick);
    connect(S_default, &QPushButton::clicked, this, &TFrmSet::S_defaultClick);
    connect(S_Init, &QPushButton::clicked, this, &TFrmSet::S_InitClick);
    connect(S_DelRec, &QPushButton::clicked, this, &TFrmSet::S_DelRecClick);
    connect(B_OK, &QPushButton::clicked, this, &TFrmSet::B_OKClick);
    connect(B_Cancel, &QPushButton::clicked, this, &TFrmSet::B_CancelClick);
    // Connected after the list is filled, so adding its items does not run the handler.
    connect(E_Wiegand, &QComboBox::currentIndexChanged, this, &TFrmSet::E_WiegandChange);
}

// Searches the group boxes too, and gives null for an unknown name. Callers use the result
// unchecked, so the names they pass must match those set in build().
QLabel* TFrmSet::label(const char* name) const
{
    return findChild<QLabel*>(QLatin1String(name));
}

void TFrmSet::translateLists()
{
    // The keys are written out because some differ from the object names in case, such as "E_Ver"
    // for E_ver. Each is extended to a form like "E_Ver.Items.Text" for the lookup.
    const std::pair<QComboBox*, const char*> lists[] = {
        {E_language, "E_Language"}, {E_DTFormat, "E_DTFormat"}, {E_TTFormat, "E_TTFormat"},
        {E_ver, "E_Ver"},           {E_Workcode, "E_Workcode"}, {E_RealTime, "E_RealTime"},
        {E_Ring, "E_Ring"},         {E_Update, "E_Update"},     {E_Wiegand, "E_Wiegand"},
    };
    for (const auto& [combo, key] : lists)
        ApplyComboItemsText(combo, lang_, kSection, QLatin1String(key) + QStringLiteral(".Items.Text"));
}

// Works in a fixed order: flags show and enable first, the off list disables last. A field named
// in both therefore ends up disabled.
void TFrmSet::AdaptSetFormToDeviceType()
{
    const std::optional<FamilyForm> form = FormOf(family_);
    if (!form)
        return;
    const auto show = [&](std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets)
            w->show();
    };
    const auto enable = [&](std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets)
            w->setEnabled(true);
    };
    if (form->password)
        show({label("Label1"), E_pass});
    if (form->verify)
        show({label("Label18"), L_bdfs2});
    if (form->restart)
        show({label("Label21"), sTimePicker1});
    if (form->vendor)
        enable({label("Label22"), label("Label23"), label("Label24"), Edit3, Edit4, Edit5});
    if (form->cards)
        enable({label("Label19"), label("Label20"), Edit1, Edit2});
    QStringList off = form->off;
    // Models of family 3 with "QY" in their name lose the volume setting as well, a distinction
    // the family number alone cannot make.
    if (family_ == 3 && model_.contains(QLatin1String("QY")))
        off << QStringLiteral("Label3") << QStringLiteral("E_vol");
    for (const QString& name : off) {
        // A name without a widget is passed over, so a wrong entry in the table has no visible
        // effect.
        if (auto* w = findChild<QWidget*>(name))
            w->setEnabled(false);
    }
    // Family 6 uses the ring field as a relay setting: caption and items change, but the choice
    // still travels as the ring value.
    if (family_ == 6) {
        label("Label11")->setText(lang_.ReadLangString(kSection, QStringLiteral("Label11.Caption2"),
                                                       QStringLiteral("继电器设置")));
        ApplyComboItemsText(E_Ring, lang_, kSection, QStringLiteral("E_Ring.Items.Text2"));
    }
}

// Fills the form without marking anything as edited by the operator. Missing or unlisted values
// leave a list without a selection.
void TFrmSet::setValues(const TerminalParamValues& v)
{
    // Kept whole, so that parts of the values with no widget come back unchanged from
    // shownValues().
    base_ = v;
    vendorEdited_ = v.vendorEdited;
    // A code read from a terminal keeps every digit, even past what can be typed.
    E_pass->setMaxLength(qMax<int>(6, static_cast<int>(v.managePassword.size())));
    // Has to follow the change of the maximum length, or a longer code would be cut: eight digits
    // raise the limit to 8, six or fewer leave it at 6.
    E_pass->setText(v.managePassword);
    E_Sleep->setNumber(v.sleepTime);
    E_vol->setNumber(v.volume);
    select(E_language, v.language);
    select(E_DTFormat, v.dateFormat);
    select(E_TTFormat, v.timeFormat);
    select(E_ver, v.precision);
    E_Record->setNumber(v.recordAlarm);
    E_Space->setNumber(v.repeatInterval);
    select(E_Update, v.updateTemplates);
    select(E_Workcode, v.workCode);
    select(E_RealTime, v.realTime);
    select(E_Ring, v.ring);
    select(E_Wiegand, v.wiegandMode);
    E_wghead->setNumber(v.wiegandHead);
    // Filling never enables the area code; only choosing the mode does.
    if (v.wiegandMode != 2)
        E_wghead->setEnabled(false);
    E_Locktime->setNumber(v.lockDelay);
    EdtMagnetic->setNumber(v.doorSensorDelay);
    // A mode that is not known appears as an empty field, and shownValues() turns that back into
    // nullopt.
    L_bdfs2->setText(digitsOrEmpty(v.verifyMode));
    SETime->setNumber(v.clockAdjust);
    Edit1->setText(v.addCard);
    Edit2->setText(v.deleteCard);
    Edit3->setText(v.vendor.VendorName);
    Edit4->setText(v.vendor.VendorAddress);
    Edit5->setText(v.vendor.VendorTaxNumber);
    const QByteArray& t = v.restartTime;
    // The bytes are binary hour, minute and second, read unsigned: 23, 30, 0 gives 23:30:00. A
    // block shorter than three bytes or an impossible time such as hour 25 leaves the picker as it
    // was.
    if (t.size() >= 3) {
        const QTime time{quint8(t[0]), quint8(t[1]), quint8(t[2])};
        if (time.isValid())
            sTimePicker1->setTime(time);
    }
}

// The counterpart of setValues(): it starts from base_ and overwrites what the form can show,
// hidden and disabled fields included. It checks nothing, and a list without a selection yields
// -1.
TerminalParamValues TFrmSet::shownValues() const
{
    TerminalParamValues v = base_;
    v.managePassword = E_pass->text();
    v.sleepTime = E_Sleep->number();
    v.volume = E_vol->number();
    v.language = E_language->currentIndex();
    v.dateFormat = E_DTFormat->currentIndex();
    v.timeFormat = E_TTFormat->currentIndex();
    v.precision = E_ver->currentIndex();
    v.recordAlarm = E_Record->number();
    v.repeatInterval = E_Space->number();
    v.updateTemplates = E_Update->currentIndex();
    v.workCode = E_Workcode->currentIndex();
    v.realTime = E_RealTime->currentIndex();
    v.ring = E_Ring->currentIndex();
    v.wiegandMode = E_Wiegand->currentIndex();
    v.wiegandHead = E_wghead->number();
    v.lockDelay = E_Locktime->number();
    v.doorSensorDelay = EdtMagnetic->number();
    bool ok = false;
    // ok separates an empty or non-numeric field from a real code 0, so an unknown mode is not
    // sent on as a number.
    const int code = L_bdfs2->text().toInt(&ok);
    v.verifyMode = ok ? std::optional<int>(code) : std::nullopt;
    v.clockAdjust = SETime->number();
    v.addCard = Edit1->text();
    v.deleteCard = Edit2->text();
    v.vendor = {Edit3->text(), Edit4->text(), Edit5->text()};
    v.vendorEdited = vendorEdited_;
    const QTime t = sTimePicker1->time();
    // Built anew from the picker, so the block in base_ does not survive even where the picker is
    // hidden.
    v.restartTime = RestartBlockOf(t.hour(), t.minute(), t.second());
    return v;
}

// Stops at the first field that fails, in the order of the lists below, so the operator sees one
// message at a time. nullopt tells S_OKClick to keep the dialog open.
std::optional<TerminalParamValues> TFrmSet::takeValues()
{
    // Finds the caption through the buddy link made in build() and adds it to the message, then
    // moves the focus to the field. Returning nullopt lets the callers pass the result straight
    // on.
    const auto refuse = [&](QWidget* field) {
        QString name;
        for (const QLabel* l : findChildren<QLabel*>()) {
            if (l->buddy() == field)
                name = l->text();
        }
        prompter_->info(this, infoCaption_,
                        lang_.ReadLangString(kSection, QStringLiteral("NotANumber"), QStringLiteral("请输入有效的数字："))
                            + name);
        field->setFocus();
        return std::nullopt;
    };
    // Nothing is sent while a field holds something that is no number: the
    // terminal would get a value the operator did not type.
    for (TSpinEdit* field : {E_Sleep, E_vol, E_Record, E_Space, E_wghead, E_Locktime, EdtMagnetic, SETime}) {
        if (!field->holdsNumber())
            return refuse(field);
    }
    for (QLineEdit* card : {Edit1, Edit2}) {
        // Called here for its verdict alone; the card texts themselves go out through
        // shownValues().
        if (!CardNumbersData(card->text(), {}))
            return refuse(card);
    }
    return shownValues();
}

bool TFrmSet::verifyPanelShown() const
{
    // isHidden() reflects the panel's own state, whereas isVisible() would also be false while the
    // dialog itself is not on screen.
    return !Panel3->isHidden();
}

VerifyBoxes TFrmSet::verifyBoxes() const
{
    VerifyBoxes boxes{};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = CB[i]->isChecked();
    return boxes;
}

// Sets all boxes as given, without applying the rules between them; combinations are settled
// beforehand by VerifyBoxesFor() or SwitchVerifyBox().
void TFrmSet::setVerifyBoxes(const VerifyBoxes& boxes)
{
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QSignalBlocker block(CB[i]);
        CB[i]->setChecked(boxes[i]);
    }
}

// Only the low byte counts, so 508 shows the same boxes as 252. Family 6 has its own rule set, and
// verifyBoxClicked() has to use the same one.
void TFrmSet::ShowVerifyMode(int code)
{
    setVerifyBoxes(VerifyBoxesFor(static_cast<quint8>(code & 0xFF), VerifyRules{family_ == 6}));
}

// The way back from boxes to code; B_OKClick writes the result into L_bdfs2.
int TFrmSet::GetVerifyMode() const
{
    return VerifyCodeOf(verifyBoxes());
}

// The clicked box has already changed when this runs, so the state read here includes the click.
// SwitchVerifyBox() then settles the other boxes, and the whole set is written back.
void TFrmSet::verifyBoxClicked(int index, bool on)
{
    VerifyBoxes boxes = verifyBoxes();
    SwitchVerifyBox(boxes, index, on, VerifyRules{family_ == 6});
    setVerifyBoxes(boxes);
}

// L_bdfs2 lies inside GroupBox2 while Panel3 belongs to the dialog, so the position has to be
// mapped to dialog coordinates first.
void TFrmSet::placePanel()
{
    // Bottom edge on the top of the field, left edges aligned.
    const QPoint topLeft = L_bdfs2->mapTo(this, QPoint(0, 0));
    Panel3->adjustSize();
    // Clamped at the top edge: a field at 100 with a panel 130 high would give -30, so the panel
    // is placed at 0 and covers part of the field.
    Panel3->move(topLeft.x(), qMax(0, topLeft.y() - Panel3->height()));
    // Keeps the panel above its sibling group boxes, which could otherwise cover it.
    Panel3->raise();
}

// A second click closes the panel without taking over its boxes. On opening, the boxes are set
// from the field each time, so ticks left from a cancelled round are gone; a field without a
// number opens with kVerifyDefault.
void TFrmSet::L_bdfs2Click()
{
    if (verifyPanelShown()) {
        Panel3->hide();
        return;
    }
    bool ok = false;
    const int code = L_bdfs2->text().toInt(&ok);
    ShowVerifyMode(ok ? code : kVerifyDefault);
    placePanel();
    Panel3->show();
}

// The one place where the panel's choice reaches the field; until then L_bdfs2 keeps its old code.
void TFrmSet::B_OKClick()
{
    L_bdfs2->setText(QString::number(GetVerifyMode()));
    Panel3->hide();
}

void TFrmSet::B_CancelClick()
{
    Panel3->hide();
}

bool TFrmSet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == L_bdfs2 && event->type() == QEvent::MouseButtonPress) {
        L_bdfs2Click();
        // Consumes the press, so the line edit does not handle it as well. All other events take
        // the normal path.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Closes the panel the way B_CancelClick does, leaving the code in L_bdfs2 unchanged.
void TFrmSet::mousePressEvent(QMouseEvent* event)
{
    // A press on the form itself, outside every control.
    Panel3->hide();
    QDialog::mousePressEvent(event);
}

// Also runs when S_defaultClick() sets the list, but not from setValues(), whose select() blocks
// the signal.
void TFrmSet::E_WiegandChange()
{
    E_wghead->setEnabled(E_Wiegand->currentIndex() == 2);
}

// Changes the form only; nothing reaches the terminal until OK. The clock adjustment, card
// numbers, vendor data and restart time keep their current contents.
void TFrmSet::S_defaultClick()
{
    E_pass->clear();
    E_Sleep->setText(QStringLiteral("10"));
    E_vol->setText(QStringLiteral("3"));
    select(E_language, 0);
    select(E_DTFormat, 0);
    select(E_TTFormat, 0);
    select(E_ver, 1);
    E_Record->setText(QStringLiteral("1000"));
    E_Space->setText(QStringLiteral("0"));
    select(E_Workcode, 0);
    select(E_RealTime, 0);
    select(E_Ring, 0);
    select(E_Update, 1);
    // A chosen list runs its change handler, as the operator's choice would.
    E_Wiegand->setCurrentIndex(1);
    E_wghead->clear();
    E_Locktime->setText(QStringLiteral("5"));
    // Families without a verification mode keep whatever the field holds.
    if (VerifyModeFamily(family_))
        L_bdfs2->setText(QStringLiteral("252"));
    EdtMagnetic->setText(QStringLiteral("0"));
}

void TFrmSet::S_OKClick()
{
    const auto values = takeValues();
    if (!values)
        return;
    // Blocks input while apply runs, so a click handled meanwhile cannot start a second transfer.
    // The hook returns nothing, so the dialog closes whatever came of it.
    setEnabled(false);
    if (hooks_.apply)
        hooks_.apply(*values);
    setEnabled(true);
    accept();
}

void TFrmSet::S_ExitClick()
{
    reject();
}

// The command returns true if it started something whose end will be reported; the form then stays
// disabled until operationEnded(). With false or an empty command it is usable again at once.
void TFrmSet::runCommand(const std::function<bool()>& command)
{
    setEnabled(false);
    // waiting_ is set only when the command has returned, so the end must be reported after that.
    // A report from inside the command would be ignored and the form would stay disabled.
    waiting_ = command && command();
    if (!waiting_)
        setEnabled(true);
}

void TFrmSet::S_InitClick()
{
    runCommand(hooks_.initialise);
}

void TFrmSet::S_DelRecClick()
{
    runCommand(hooks_.clearRecords);
}

// Reports that no command is waiting for are ignored, so they cannot enable the form while apply
// is still running.
void TFrmSet::operationEnded()
{
    if (!waiting_)
        return;
    waiting_ = false;
    setEnabled(true);
}

}  // namespace quorvel
