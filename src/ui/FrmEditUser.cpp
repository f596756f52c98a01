/*
 * Edits one staff member: basic data, photo, verification mode and fingerprints. The constructor
 * builds the pages, applies the limits of the terminal family, looks for a finger reader and then
 * shows either a stored record or an empty form. Saving checks the number, gathers the form into a
 * StaffRecord and inserts or updates it, depending on EditMode. Enrolment runs in timer steps and
 * writes template files before the person need be saved, so closing removes files whose number is
 * not in the database. The closed_ flag keeps this cleanup to a single run.
 */
#include "FrmEditUser.h"

#include "DeptTreeView.h"
#include "FrmPhoto.h"
#include "LanguageUi.h"
#include "Staff.h"
#include "TemplateFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quorvel {

// Takes the failures that do not stop the user: departments that could not be read and rights that
// were not stored.
Q_LOGGING_CATEGORY(lcEditUser, "quorvel.staffeditor")

namespace {

const QString kSection = QStringLiteral("FrmEditUser");

void DigitsOnly(QLineEdit* edit)
{
    // The validator limits typing only; text set by code is not checked. An empty text passes, so
    // numberAccepted() tests for that itself. The field owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void Select(QComboBox* combo, int index)
{
    // Signals are held back so that filling the form does not look like a choice by the user.
    const QSignalBlocker block(combo);
    // An index outside the list selects nothing instead of the nearest entry. Group 20 in a list
    // of 0 to 16 gives -1, which recordOfForm() takes as a sign to keep the stored group.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void Colour(QLabel* label, const QColor& colour)
{
    // Starts from the label's own palette, so only the text colour changes.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

// ---------------------------------------------------------------- date picker

TDatePicker::TDatePicker(QWidget* parent) : QWidget(parent)
{
    check = new QCheckBox(this);
    edit = new QDateEdit(this);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    edit->setDate(QDate::currentDate());
    // Matches the unticked box at the start; the connection below keeps both in step, also when
    // setChecked() is called from code.
    edit->setEnabled(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(check);
    row->addWidget(edit, 1);
    connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
}

bool TDatePicker::isChecked() const
{
    return check->isChecked();
}

void TDatePicker::setChecked(bool on)
{
    check->setChecked(on);
}

QDate TDatePicker::date() const
{
    return edit->date();
}

void TDatePicker::setDate(const QDate& date)
{
    // Does not tick the box. A date set while it is unticked is only the one offered once the user
    // ticks it.
    edit->setDate(date);
}

std::optional<QDate> TDatePicker::value() const
{
    // An unticked box means "no date", whatever the field shows; this is how an empty date gets
    // into the record.
    return isChecked() ? std::optional<QDate>(date()) : std::nullopt;
}

// ---------------------------------------------------------------- editor

TFrmEditUser::TFrmEditUser(Env env, std::optional<StaffRecord> record, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), lang_(*env_.lang), rules_(StaffFamilyRulesOf(env_.family)),
      stored_(std::move(record)), EditMode(stored_ ? 1 : 0)
{
    // The database, language, prompter and run members of env_ are used without a test and must be
    // set. The detectReader, camera, prompts, clock and template functions may be empty and are
    // tested before use.
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("增加/修改人员信息"));
    setModal(true);
    build();
    enrolTimer_ = new QTimer(this);
    enrolTimer_->setSingleShot(true);
    // Each step returns the delay until the next one, so enrolment goes on without blocking the
    // event loop.
    connect(enrolTimer_, &QTimer::timeout, this, [this] {
        if (enrolment_)
            schedule(enrolment_->step());
    });

    // The department tree, with its root stored first when Dept has none.
    const DeptLoad depts =
        LoadDepartments(env_.dm->database(), lang_.resource(QStringLiteral("DeptName"), QStringLiteral("总公司")));
    // A failed read leaves the department list empty and is only logged; the dialog still opens.
    if (depts.ok)
        FillDeptTreeCombo(U_Dept, depts.tree);
    else
        qCInfo(lcEditUser).noquote() << "departments not read:" << depts.error;

    ApplyLanguageToForm(this, lang_, env_.font);
    ApplyFamilyLimits();
    seekReader();
    // Must come before the record is shown: it resets two lists to their first entry and may
    // shorten L_bdfs, whose length showRecord() uses.
    applyListTexts();
    if (stored_)
        showRecord(*stored_);
    else
        showNew();
}

TFrmEditUser::~TFrmEditUser()
{
    // For a dialog destroyed without passing through done(); after done() there is nothing left to
    // do.
    if (!closed_) {
        closed_ = true;
        if (enrolment_)
            enrolment_->stop();
        dropUnsavedTemplates();
        closeReader();
    }
}

QString TFrmEditUser::message(const char* key, const char* text) const
{
    return lang_.message(QLatin1String(key), QString::fromUtf8(text));
}

void TFrmEditUser::info(const QString& key, const QString& text)
{
    env_.prompter->info(this, env_.infoCaption, lang_.message(key, text));
}

QLabel* TFrmEditUser::label(const char* name) const
{
    return findChild<QLabel*>(QLatin1String(name));
}

void TFrmEditUser::build()
{
    auto* column = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = buildBasicPage();
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = buildFingerPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("基本资料"));
    PageControl1->addTab(TabSheet2, QStringLiteral("其它资料"));
    PageControl1->addTab(TabSheet3, QStringLiteral("指纹登记"));
    // The empty page keeps its place at index 1 but its tab is not shown.
    PageControl1->setTabVisible(1, false);
    column->addWidget(PageControl1, 1);

    const auto button = [this](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button(S_New, "S_New", "新增人员(&A)"));
    buttons->addWidget(button(S_OK, "S_OK", "保存(&S)"));
    buttons->addWidget(button(S_Exit, "S_Exit", "退出(&C)"));
    // The button is out of reach, but its handler is still used: S_OKClick() calls it to go on
    // with the next person.
    S_New->setVisible(false);
    S_New->setEnabled(false);
    // Without this, Enter in a text field could press a button and save or close the dialog
    // halfway through the entry.
    S_OK->setDefault(false);
    S_OK->setAutoDefault(false);
    S_Exit->setAutoDefault(false);
    column->addLayout(buttons);
    connect(S_OK, &QPushButton::clicked, this, &TFrmEditUser::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmEditUser::S_ExitClick);
    connect(S_New, &QPushButton::clicked, this, &TFrmEditUser::S_NewClick);

    buildVerifyPanel();
}

QWidget* TFrmEditUser::buildBasicPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    // Lets a press on the empty part of the page close the verification panel.
    page->installEventFilter(this);
    auto* grid = new QGridLayout(page);
    int row = 0;
    int col = 0;
    // Places label and field side by side, two pairs to a row. The third call, for example, finds
    // row 1 and col 0 and uses cells 0 and 1; the fourth uses cells 2 and 3. The field gets its
    // object name here.
    const auto add = [&](const char* labelName, const char* caption, QWidget* field, const char* name) {
        auto* l = new QLabel(QString::fromUtf8(caption), page);
        l->setObjectName(QLatin1String(labelName));
        l->setBuddy(field);
        field->setObjectName(QLatin1String(name));
        grid->addWidget(l, row, col * 2);
        grid->addWidget(field, row, col * 2 + 1);
        if (++col == 2) {
            col = 0;
            ++row;
        }
        return l;
    };
    const auto edit = [page](QLineEdit*& e, int length) {
        e = new QLineEdit(page);
        // A length of 0 keeps the default limit of QLineEdit.
        if (length > 0)
            e->setMaxLength(length);
        return e;
    };
    const auto combo = [page](QComboBox*& c, bool typed, std::initializer_list<const char*> items) {
        c = new QComboBox(page);
        c->setEditable(typed);
        for (const char* i : items)
            c->addItem(QString::fromUtf8(i));
        return c;
    };

    add("Label1", "编号", edit(L_bh, 12), "L_bh");
    DigitsOnly(L_bh);
    add("Label7", "卡号", edit(L_kh, 10), "L_kh");
    DigitsOnly(L_kh);
    // The filter catches Enter and the loss of focus, which run L_khEnter() and L_khExit().
    L_kh->installEventFilter(this);
    add("Label2", "姓名", edit(L_xm, 50), "L_xm");
    add("Label21", "密码", edit(L_mm, 6), "L_mm");
    DigitsOnly(L_mm);
    L_mm->setEchoMode(QLineEdit::Password);
    add("Label3", "性别", combo(L_xb, true, {"男", "女"}), "L_xb");
    U_Dept = new QComboBox(page);
    add("Label4", "部门", U_Dept, "U_Dept");
    L_zh = new QComboBox(page);
    // The entries run from 0 without a gap, so the list index is the group number and is stored
    // directly.
    for (int i = 0; i <= 16; ++i)
        L_zh->addItem(QString::number(i));
    add("Label20", "组号", L_zh, "L_zh");
    add("Label16", "用户类型", combo(L_yhlx, false, {"普通用户", "管理员"}), "L_yhlx");

    auto* verify = new QWidget(page);
    auto* verifyRow = new QHBoxLayout(verify);
    verifyRow->setContentsMargins(0, 0, 0, 0);
    // Named separately because add() gives its name to the holder that contains both controls.
    combo(L_bdfs, false, {"独立", "卡+指纹", "密码+指纹", "卡+密码"});
    L_bdfs->setObjectName(QStringLiteral("L_bdfs"));
    L_bdfs2 = new QLineEdit(verify);
    L_bdfs2->setObjectName(QStringLiteral("L_bdfs2"));
    // The code changes only through the panel or from code; a press on the field opens that panel.
    L_bdfs2->setReadOnly(true);
    L_bdfs2->installEventFilter(this);
    L_bdfs2->hide();
    // Adding the list to this layout makes the holder its parent in place of the page.
    verifyRow->addWidget(L_bdfs, 1);
    verifyRow->addWidget(L_bdfs2, 1);
    // The caption of the list follows the list, not its holder.
    add("Label18", "比对方式", verify, "P_Verify")->setBuddy(L_bdfs);

    add("Label5", "身份证号", edit(L_sfzh, 0), "L_sfzh");
    add("Label6", "民族", combo(L_mz, true, {}), "L_mz");
    add("Label11", "政治面貌", combo(L_zzmm, true, {"团员", "党员"}), "L_zzmm");
    add("Label8", "职务", combo(L_gzzw, true, {}), "L_gzzw");
    add("Label9", "学历", combo(L_xl, true, {}), "L_xl");
    add("Label10", "专业", combo(L_zy, true, {}), "L_zy");
    L_csrq = new TDatePicker(page);
    add("Label12", "出生日期", L_csrq, "L_csrq");
    L_pyrq = new TDatePicker(page);
    add("Label13", "聘用日期", L_pyrq, "L_pyrq");
    add("Label14", "联系电话", edit(L_lxdh, 0), "L_lxdh");
    add("Label15", "手机", edit(L_sj, 0), "L_sj");
    add("Label17", "籍贯", edit(L_jg, 0), "L_jg");
    // The twenty fields above fill ten whole rows, so nothing happens now; an odd number would
    // leave a half-filled row, and the address has to start on a new one.
    if (col != 0) {
        col = 0;
        ++row;
    }
    auto* addressLabel = new QLabel(QStringLiteral("联系地址"), page);
    addressLabel->setObjectName(QStringLiteral("Label19"));
    edit(L_lxdz, 0)->setObjectName(QStringLiteral("L_lxdz"));
    grid->addWidget(addressLabel, row, 0);
    grid->addWidget(L_lxdz, row, 1, 1, 3);

    Panel1 = new QFrame(page);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Img_P = new QLabel(Panel1);
    Img_P->setObjectName(QStringLiteral("Img_P"));
    Img_P->setFixedSize(120, 160);
    Img_P->setAlignment(Qt::AlignCenter);
    auto* photoColumn = new QVBoxLayout(Panel1);
    photoColumn->addWidget(Img_P, 0, Qt::AlignHCenter);
    auto* photoButtons = new QHBoxLayout;
    const auto speed = [this](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(QString::fromUtf8(caption), Panel1);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    photoButtons->addWidget(speed(SpeedButton1, "SpeedButton1", "照片"));
    photoButtons->addWidget(speed(SpeedButton2, "SpeedButton2", "拍照"));
    photoButtons->addWidget(speed(SpeedButton3, "SpeedButton3", "清除"));
    photoButtons->addWidget(speed(SpeedButton4, "SpeedButton4", "检查"));
    SpeedButton4->setVisible(false);
    photoColumn->addLayout(photoButtons);
    photoColumn->addStretch(1);
    // With row at 10 the panel spans rows 0 to 10, the address row included, to the right of both
    // field pairs.
    grid->addWidget(Panel1, 0, 4, row + 1, 1, Qt::AlignTop);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrmEditUser::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TFrmEditUser::SpeedButton2Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TFrmEditUser::SpeedButton3Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TFrmEditUser::SpeedButton4Click);
    return page;
}

QWidget* TFrmEditUser::buildFingerPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* column = new QVBoxLayout(page);
    GroupBox2 = new QGroupBox(QStringLiteral("指纹"), page);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* grid = new QGridLayout(GroupBox2);
    for (int i = 0; i < 10; ++i) {
        // Captions and object names count from 1, the finger index from 0: CB_Finger1 belongs to
        // finger 0 and to the file ending in _0.kor.
        auto* box = new QCheckBox(QStringLiteral("指纹%1").arg(i + 1), GroupBox2);
        box->setObjectName(QStringLiteral("CB_Finger%1").arg(i + 1));
        // An indicator only: the enrolment ticks it.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        auto* enrol = new QPushButton(QStringLiteral("登记"), GroupBox2);
        enrol->setObjectName(QStringLiteral("S_Enroll%1").arg(i + 1));
        enrol->setAutoDefault(false);
        // The index is captured by value, so each button keeps its own finger after the loop has
        // moved on.
        connect(enrol, &QPushButton::clicked, this, [this, i] { S_EnrollClick(i); });
        FingerBoxes[size_t(i)] = box;
        EnrollButtons[size_t(i)] = enrol;
        // Two blocks of five: index 7 goes to row 2, with its box in column 2 and its button in
        // column 3.
        grid->addWidget(box, i % 5, (i / 5) * 2);
        grid->addWidget(enrol, i % 5, (i / 5) * 2 + 1);
    }
    column->addWidget(GroupBox2);
    L_Info = new QLabel(page);
    L_Info->setObjectName(QStringLiteral("L_Info"));
    column->addWidget(L_Info);
    auto* images = new QHBoxLayout;
    const auto frame = [page](QFrame*& f, QLabel*& image, const char* name, const char* imageName) {
        f = new QFrame(page);
        f->setObjectName(QLatin1String(name));
        f->setFrameShape(QFrame::Box);
        image = new QLabel(f);
        image->setObjectName(QLatin1String(imageName));
        image->setFixedSize(200, 260);
        image->setAlignment(Qt::AlignCenter);
        auto* l = new QVBoxLayout(f);
        l->addWidget(image);
        return f;
    };
    images->addWidget(frame(P_Finger, Image2, "P_Finger", "Image2"));
    images->addWidget(frame(Panel2, Image3, "Panel2", "Image3"));
    images->addStretch(1);
    column->addLayout(images);
    column->addStretch(1);
    return page;
}

void TFrmEditUser::buildVerifyPanel()
{
    // A child of the dialog that is in no layout, so it can float over the pages; placePanel()
    // sets its position at each opening.
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::Box);
    Panel3->setAutoFillBackground(true);
    auto* grid = new QGridLayout(Panel3);
    // The position of a caption is the index used in VerifyBoxes and in the verification
    // functions, so the order must not change on its own.
    const char* captions[kVerifyBoxCount] = {"机器默认", "指纹", "指纹+密码", "指纹+密码+卡", "编号+密码",
                                             "编号+指纹", "编号+密码+指纹", "卡", "卡+密码", "卡+指纹"};
    for (int i = 0; i < kVerifyBoxCount; ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(captions[i]), Panel3);
        box->setObjectName(QStringLiteral("CB%1").arg(i + 1));
        // The clicked signal comes from the user only. With toggled, the setChecked() calls in
        // verifyBoxClicked() would start the handler again.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) { verifyBoxClicked(i, on); });
        VerifyBoxes[size_t(i)] = box;
        // The first box has row 0 to itself, the other nine fill columns of three. Index 5 gives
        // row 4 % 3 + 1 = 2 and column 4 / 3 = 1.
        grid->addWidget(box, i == 0 ? 0 : (i - 1) % 3 + 1, i == 0 ? 0 : (i - 1) / 3);
    }
    B_OK = new QPushButton(QStringLiteral("确定"), Panel3);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_Cancel = new QPushButton(QStringLiteral("取消"), Panel3);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    for (QPushButton* b : {B_OK, B_Cancel})
        b->setAutoDefault(false);
    grid->addWidget(B_OK, 4, 1);
    grid->addWidget(B_Cancel, 4, 2);
    connect(B_OK, &QPushButton::clicked, this, &TFrmEditUser::B_OKClick);
    connect(B_Cancel, &QPushButton::clicked, this, &TFrmEditUser::B_CancelClick);
    Panel3->adjustSize();
    Panel3->hide();
}

// ---------------------------------------------------------------- family rules

void TFrmEditUser::ApplyFamilyLimits()
{
    // The rules name widgets by object name; a name that no widget carries is passed over.
    for (const QString& name : rules_.disabled) {
        if (auto* w = findChild<QWidget*>(name))
            w->setEnabled(false);
    }
    L_bh->setMaxLength(rules_.numberLength);
    if (!rules_.fingerTab)
        PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
    // The family decides whether the mode is a code in L_bdfs2, an entry in L_bdfs, or whether
    // both are seen.
    L_bdfs2->setVisible(rules_.codeBox);
    L_bdfs->setVisible(!rules_.codeBox || rules_.bothShown);
    if (!rules_.listKey.isEmpty())
        ApplyComboItemsText(L_bdfs, lang_, kSection, rules_.listKey);
    if (rules_.fixedCode)
        L_bdfs2->setText(QString::number(kVerifyDefault));
    // Buttons from rules_.fingers upward are switched off: with a value of 2, only indexes 0 and 1
    // can be enrolled.
    for (int i = 0; i < 10; ++i)
        EnrollButtons[size_t(i)]->setEnabled(i < rules_.fingers);
}

void TFrmEditUser::seekReader()
{
    if (!rules_.fingerTab)
        return;
    // The page can be shown for a family without a reader search; the rules then decide whether
    // the finger group can be used, and ReaderOpen is not set here.
    if (!rules_.seekReader) {
        GroupBox2->setEnabled(rules_.fingerGroup);
        return;
    }
    device_ = env_.detectReader ? env_.detectReader() : DetectFingerReader();
    // A reader without an engine, or the reverse, counts as no reader, since enrolment needs both.
    if (device_ && device_->reader && device_->engine) {
        ReaderOpen = true;
        ReaderKind = device_->reader->kind();
        L_Info->setText(message("Msg92", "指纹仪连接正常"));
        Colour(L_Info, Qt::blue);
        GroupBox2->setEnabled(true);
        // Templates are loaded only if the search over all staff is wanted and they are not there
        // yet. S_EnrollClick() asks templatesLoaded again before it turns the duplicate test on.
        if (env_.enable1N && env_.templatesLoaded && !env_.templatesLoaded() && env_.loadTemplates)
            env_.loadTemplates(device_->engine);
        return;
    }
    // Drops a half-found device, so that later tests of device_ fail, and the finger page is
    // hidden below.
    device_.reset();
    L_Info->setText(message("Msg93", "指纹仪未连接！"));
    Colour(L_Info, Qt::red);
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
}

void TFrmEditUser::applyListTexts()
{
    for (int i = 0; i < PageControl1->count(); ++i) {
        // The key is built from the page's object name, as in TabSheet1.Caption; the present tab
        // text goes along with it.
        const QString page = PageControl1->widget(i)->objectName();
        PageControl1->setTabText(i, lang_.ReadLangString(kSection, page + QStringLiteral(".Caption"), PageControl1->tabText(i)));
    }
    for (QComboBox* c : {L_xb, L_zzmm}) {
        ApplyComboItemsText(c, lang_, kSection, c->objectName() + QStringLiteral(".Items.Text"));
        // A blank entry in front stands for "not given", so index 0 means no choice in these two
        // lists. showNew() and S_NewClick() rely on it.
        c->insertItem(0, QString());
        c->setCurrentIndex(0);
    }
    ApplyComboItemsText(L_yhlx, lang_, kSection, QStringLiteral("L_yhlx.Items.Text"));
    ApplyComboItemsText(L_bdfs, lang_, kSection, QStringLiteral("L_bdfs.Items.Text"));
    if (rules_.firstTwoItems) {
        // Removes from the end, so the first two entries keep their indexes.
        while (L_bdfs->count() > 2)
            L_bdfs->removeItem(L_bdfs->count() - 1);
    }
}

// ---------------------------------------------------------------- showing

void TFrmEditUser::showNew()
{
    // Today is only prepared: with the box unticked, value() is empty and no employment date is
    // saved.
    L_pyrq->setDate(QDate::currentDate());
    L_pyrq->setChecked(false);
    L_csrq->setChecked(false);
    Select(L_xb, 0);
    Select(L_zh, 1);
    Select(L_yhlx, 0);
    // Only the control that the family uses gets a starting value.
    if (rules_.codeBox)
        L_bdfs2->setText(QString::number(kVerifyDefault));
    else
        Select(L_bdfs, 0);
    // A new person starts in the department given by the caller.
    SelectDeptInCombo(U_Dept, env_.treeDeptId);
    L_bh->setFocus();
}

void TFrmEditUser::showRecord(const StaffRecord& r)
{
    L_bh->setText(r.Userid);
    // The number identifies the stored record and the update is made under it, so it cannot be
    // edited.
    L_bh->setEnabled(false);
    L_kh->setText(r.Cardnum);
    L_xm->setText(r.Name);
    L_mm->setText(r.Pwd);
    // The list is editable, so a stored text that is not among its entries is shown all the same.
    L_xb->setCurrentText(r.Sex);
    SelectDeptInCombo(U_Dept, r.Deptid);
    Select(L_zh, r.Groupid);
    // The value 3 selects the second entry and all others the first; recordOfForm() writes 3 or 1
    // back.
    Select(L_yhlx, r.MgFlag == 3 ? 1 : 0);
    // The stored flag becomes either a code for L_bdfs2 or an index for L_bdfs. If neither is
    // reported, the list stays as it is.
    const ShownVerify v = ShownUserFlag(env_.family, r.UserFlag, L_bdfs->count());
    if (v.code)
        L_bdfs2->setText(v.codeText);
    else if (v.changes)
        Select(L_bdfs, v.listIndex);
    L_sfzh->setText(r.IDCard);
    L_mz->setCurrentText(r.Nation);
    L_zzmm->setCurrentText(r.Polity);
    L_gzzw->setCurrentText(r.Duty);
    L_xl->setCurrentText(r.Educated);
    L_zy->setCurrentText(r.Specialty);
    L_lxdh->setText(r.Telephone);
    L_sj->setText(r.Mobile);
    L_jg->setText(r.NativePlace);
    L_lxdz->setText(r.Address);
    L_csrq->setChecked(r.Brithday.has_value());
    if (r.Brithday)
        L_csrq->setDate(*r.Brithday);
    L_pyrq->setChecked(r.EmployDate.has_value());
    // Without a stored date the field holds today, ready in case the box is ticked.
    L_pyrq->setDate(r.EmployDate.value_or(QDate::currentDate()));
    for (int n = 0; n < 10; ++n) {
        // The ticks come from the template files on disk, not from the record. An empty path
        // counts as not enrolled.
        const QString file = StaffTemplateFile(env_.programDir, r.Userid, QStringLiteral("_%1.kor").arg(n));
        FingerBoxes[size_t(n)]->setChecked(!file.isEmpty() && QFile::exists(file));
    }
    setPhoto(r.Picture);
    L_xm->setFocus();
}

void TFrmEditUser::setPhoto(const QByteArray& jpeg)
{
    // The bytes are kept as they came and saved unchanged; only the preview is scaled. Bytes that
    // cannot be decoded blank the preview but stay in photo_, so saving does not drop them.
    photo_ = jpeg;
    const QImage image = QImage::fromData(jpeg);
    if (jpeg.isEmpty() || image.isNull()) {
        Img_P->clear();
        return;
    }
    Img_P->setPixmap(QPixmap::fromImage(image.scaled(Img_P->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// ---------------------------------------------------------------- saving

bool TFrmEditUser::numberAccepted()
{
    const QString number = L_bh->text();
    // Tested before the database is asked, and for existing records too: both an empty number and
    // one such as 012 are refused.
    if (number.isEmpty() || number.startsWith(u'0')) {
        if (number.isEmpty())
            info(QStringLiteral("Msg83"), QStringLiteral("人员编号不能为空，请输入！"));
        else
            info(QStringLiteral("Msg159"), QStringLiteral("人员编号首位不能是0，请重新输入！"));
        L_bh->setFocus();
        return false;
    }
    // A stored person's number is naturally in use, so the search below would refuse every update.
    if (EditMode != 0)
        return true;
    QString error;
    const bool taken = StaffNumberTaken(env_.dm->database(), number, &error);
    // After a failed query the value of taken says nothing, so the error is shown and the number
    // is not accepted.
    if (!error.isEmpty()) {
        env_.prompter->error(this, env_.infoCaption, error);
        return false;
    }
    if (taken) {
        info(QStringLiteral("Msg84"), QStringLiteral("输入的人员编号已经存在，请重新输入！"));
        L_bh->setFocus();
        return false;
    }
    return true;
}

StaffRecord TFrmEditUser::recordOfForm() const
{
    StaffRecord r;
    // For a stored person the number comes from the record, so an update cannot move to another
    // one through the field.
    r.Userid = stored_ && EditMode == 1 ? stored_->Userid : L_bh->text();
    r.Deptid = DeptIdInCombo(U_Dept);
    r.Cardnum = L_kh->text();
    r.IDCard = L_sfzh->text();
    r.Name = L_xm->text();
    r.Sex = L_xb->currentText();
    r.Nation = L_mz->currentText();
    r.Polity = L_zzmm->currentText();
    // A stored group the list does not hold stays as it was.
    r.Groupid = L_zh->currentIndex() >= 0 ? L_zh->currentIndex() : stored_ ? stored_->Groupid : 0;
    r.Pwd = L_mm->text();
    r.MgFlag = L_yhlx->currentIndex() == 1 ? 3 : 1;
    // Both controls are passed on, and the family determines which of them counts.
    r.UserFlag = UserFlagToSave(env_.family, L_bdfs->currentIndex(), L_bdfs2->text());
    r.Brithday = L_csrq->value();
    r.EmployDate = L_pyrq->value();
    r.Duty = L_gzzw->currentText();
    r.Educated = L_xl->currentText();
    r.Specialty = L_zy->currentText();
    r.Telephone = L_lxdh->text();
    r.Mobile = L_sj->text();
    r.NativePlace = L_jg->text();
    r.Address = L_lxdz->text();
    r.Picture = photo_;
    return r;
}

void TFrmEditUser::S_OKClick()
{
    // Save does nothing during an enrolment; numberAccepted() has already told the user why it
    // refuses.
    if (Enrolling || !numberAccepted())
        return;
    const StaffRecord r = recordOfForm();
    // Remembered now, because EditMode is 1 by the time the question at the end depends on it.
    const bool adding = EditMode == 0;
    if (adding) {
        const StaffInsertResult result = InsertStaffRecord(env_.dm->database(), r, env_.checkedTerminals);
        if (!result.ok) {
            env_.prompter->error(this, env_.infoCaption, result.error);
            L_bh->setFocus();
            return;
        }
        // The person is stored even if some terminal rights were not; those are only logged.
        for (const QString& skipped : result.skipped)
            qCInfo(lcEditUser).noquote() << "right not stored for" << r.Userid << skipped;
        saved_ << r.Userid;
    } else {
        QString error;
        if (!UpdateStaffRecord(env_.dm->database(), r, &error)) {
            env_.prompter->error(this, env_.infoCaption, error);
            return;
        }
    }
    // The form now stands for a stored record, so the number is locked and a further save would be
    // an update.
    stored_ = r;
    EditMode = 1;
    L_bh->setEnabled(false);
    PageControl1->setCurrentIndex(0);
    L_xm->setFocus();
    // The question comes only after an insert. Yes empties the form and keeps the dialog open; No,
    // like any update, closes it with Accepted.
    if (adding && env_.prompter->confirm(this, env_.confirmCaption,
                                         message("Msg100", "保存人员成功，是否继续添加人员！"))) {
        S_NewClick();
        return;
    }
    accept();
}

void TFrmEditUser::S_NewClick()
{
    EditMode = 0;
    // Without this, values of the previous person could get into the next record, such as the
    // group kept for an empty selection. U_Dept is left alone, so the next person starts in the
    // same department.
    stored_.reset();
    PageControl1->setCurrentIndex(0);
    L_bh->setEnabled(true);
    L_bh->clear();
    for (QLineEdit* e : {L_kh, L_xm, L_mm, L_sfzh, L_lxdh, L_jg, L_lxdz, L_sj})
        e->clear();
    for (QComboBox* c : {L_mz, L_gzzw, L_xl, L_zzmm, L_zy})
        c->setCurrentText(QString());
    Select(L_zzmm, 0);
    Select(L_xb, 0);
    Select(L_zh, 1);
    Select(L_yhlx, 0);
    Select(L_bdfs, 0);
    L_csrq->setChecked(false);
    L_pyrq->setDate(QDate::currentDate());
    L_pyrq->setChecked(false);
    // Clears photo_ as well as the preview, or the next person would be saved with this picture.
    setPhoto({});
    // Only the ticks go. The paths in written_ stay until the dialog closes, when each number is
    // looked up.
    for (QCheckBox* box : FingerBoxes)
        box->setChecked(false);
    S_New->setEnabled(false);
    L_bh->setFocus();
}

void TFrmEditUser::SpeedButton4Click()
{
    // Run for its messages and focus change only; the result is not needed.
    numberAccepted();
}

void TFrmEditUser::S_ExitClick()
{
    reject();
}

void TFrmEditUser::done(int result)
{
    if (!closed_) {
        // Set first, so that schedule() and a waiting card check find the dialog closed. Accept
        // and reject both arrive here.
        closed_ = true;
        Enrolling = false;
        // Stopped before the enrolment itself, so no further step can run on it.
        enrolTimer_->stop();
        if (enrolment_)
            enrolment_->stop();
        // Comes after the enrolment has stopped, so no step adds a file while the list is being
        // worked through.
        dropUnsavedTemplates();
        closeReader();
    }
    QDialog::done(result);
}

void TFrmEditUser::dropUnsavedTemplates()
{
    for (const QString& path : std::as_const(written_)) {
        // Template/<number>_<finger>.kor
        const QString name = QFileInfo(path).completeBaseName();
        // Cuts at the last underscore: 1001_3 gives 1001. Files of people who were saved, or
        // existed before, are kept.
        const QString number = name.left(name.lastIndexOf(u'_'));
        if (!StaffNumberTaken(env_.dm->database(), number))
            QFile::remove(path);
    }
    written_.clear();
}

void TFrmEditUser::closeReader()
{
    // ReaderOpen is true only after a successful search, and it is cleared below, so a second call
    // does not close the reader again.
    if (ReaderOpen && device_ && device_->reader)
        device_->reader->close();
    ReaderOpen = false;
}

// ---------------------------------------------------------------- card field

void TFrmEditUser::L_khExit()
{
    const QString card = L_kh->text();
    // The staff number goes along with the card, because the question is whether someone else has
    // it. An empty card is not looked up.
    if (card.isEmpty() || !CardTakenByOther(env_.dm->database(), L_bh->text(), card))
        return;
    info(QStringLiteral("Msg160"), QStringLiteral("输入的卡号已经存在，请重新输入！"));
    L_kh->setFocus();
}

void TFrmEditUser::L_khEnter()
{
    const QString card = L_kh->text();
    if (card.isEmpty())
        return;
    // The stored card number is already in its final form, so Enter on an unchanged one must not
    // reverse it.
    if (env_.reverseCard && !(EditMode == 1 && stored_ && card == stored_->Cardnum))
        L_kh->setText(ReverseCardNumber(card));
    // Leaves the text selected, so the next input replaces it instead of being appended.
    L_kh->selectAll();
}

bool TFrmEditUser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == L_kh) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                L_khEnter();
                // Enter ends here and reaches neither the field nor the dialog.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the field for another of the dialog, not for another window.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            // The check waits for the next turn of the event loop, so the focus change is finished
            // before a message appears or the focus is set back.
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason && !closed_)
                QTimer::singleShot(0, this, [this] {
                    // Asked again because the dialog may have closed between the timer call and
                    // this moment.
                    if (!closed_)
                        L_khExit();
                });
        }
    } else if (watched == L_bdfs2 && event->type() == QEvent::MouseButtonPress) {
        L_bdfs2Click();
        return true;
    } else if (watched == TabSheet1 && event->type() == QEvent::MouseButtonPress) {
        // The press is not consumed; it goes on to the normal handling below.
        Panel3->hide();
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- verification panel

void TFrmEditUser::ShowStaffVerifyMode(int code)
{
    // Only the low byte counts: 259 is 0x103 and is shown as code 3. Family 6 switches a separate
    // rule on.
    const quorvel::VerifyBoxes boxes = VerifyBoxesFor(static_cast<quint8>(code & 0xFF), VerifyRules{env_.family == 6});
    for (int i = 0; i < kVerifyBoxCount; ++i)
        VerifyBoxes[size_t(i)]->setChecked(boxes[size_t(i)]);
}

int TFrmEditUser::GetStaffVerifyMode() const
{
    quorvel::VerifyBoxes boxes{};
    for (int i = 0; i < kVerifyBoxCount; ++i)
        boxes[size_t(i)] = VerifyBoxes[size_t(i)]->isChecked();
    // The counterpart of ShowStaffVerifyMode(): reads the ticks and combines them into one code.
    return VerifyCodeOf(boxes);
}

bool TFrmEditUser::verifyPanelShown() const
{
    // Tests the panel's own hidden state; isVisible() would also be false while the dialog itself
    // is not on screen.
    return !Panel3->isHidden();
}

void TFrmEditUser::verifyBoxClicked(int index, bool on)
{
    // The clicked box already has its new state when it is read here. SwitchVerifyBox then adjusts
    // the whole set, and the result is written back to all boxes.
    quorvel::VerifyBoxes boxes{};
    for (int i = 0; i < kVerifyBoxCount; ++i)
        boxes[size_t(i)] = VerifyBoxes[size_t(i)]->isChecked();
    SwitchVerifyBox(boxes, index, on, VerifyRules{env_.family == 6});
    for (int i = 0; i < kVerifyBoxCount; ++i)
        VerifyBoxes[size_t(i)]->setChecked(boxes[size_t(i)]);
}

void TFrmEditUser::placePanel()
{
    // The panel belongs to the dialog, so the lower left corner of the field is converted to
    // dialog coordinates.
    const QPoint below = L_bdfs2->mapTo(this, QPoint(0, L_bdfs2->height()));
    Panel3->adjustSize();
    // Keeps the panel inside the dialog: at width 800 and panel width 300, a field at x = 600
    // gives 500. If the panel is larger than the dialog, the position stays 0.
    Panel3->move(qBound(0, below.x(), qMax(0, width() - Panel3->width())), qMax(0, qMin(below.y(), height() - Panel3->height())));
    // Brings the panel in front of the tab pages, which would otherwise cover it.
    Panel3->raise();
}

void TFrmEditUser::L_bdfs2Click()
{
    // A second press on the field closes the panel and leaves the code unchanged, as Cancel does.
    if (verifyPanelShown()) {
        Panel3->hide();
        return;
    }
    bool ok = false;
    const int code = L_bdfs2->text().toInt(&ok);
    // A text that is not a number opens the panel with the default mode.
    ShowStaffVerifyMode(ok ? code : kVerifyDefault);
    placePanel();
    Panel3->show();
}

void TFrmEditUser::B_OKClick()
{
    // The ticks reach the field only here; until then the code to be saved is the old one.
    L_bdfs2->setText(QString::number(GetStaffVerifyMode()));
    Panel3->hide();
}

void TFrmEditUser::B_CancelClick()
{
    Panel3->hide();
}

// ---------------------------------------------------------------- photo

void TFrmEditUser::SpeedButton1Click()
{
    // The picture comes back through the callback, which updates photo_ and the preview; the
    // dialog's result is not used.
    TFrmPicture dialog(lang_, env_.font, env_.prompter, env_.infoCaption,
                       [this](const QByteArray& jpeg) { setPhoto(jpeg); }, this);
    const QImage current = QImage::fromData(photo_);
    if (!current.isNull())
        dialog.setPicture(current);
    env_.run(dialog);
}

void TFrmEditUser::SpeedButton2Click()
{
    // The camera source from env_ takes precedence; without one, the default source is made.
    TFrmPhoto dialog(env_.camera ? env_.camera() : MakeCameraSource(), lang_, env_.font, env_.prompter,
                     env_.infoCaption, [this](const QByteArray& jpeg) { setPhoto(jpeg); }, this);
    env_.run(dialog);
}

void TFrmEditUser::SpeedButton3Click()
{
    if (!photo_.isEmpty())
        setPhoto({});
}

// ---------------------------------------------------------------- enrolment

void TFrmEditUser::S_EnrollClick(int finger)
{
    // One enrolment at a time, with an open reader and a finger from 0 to 9, since the finger is
    // used as an index later.
    if (Enrolling || !ReaderOpen || !device_ || finger < 0 || finger > 9)
        return;
    const QString number = L_bh->text();
    if (number.isEmpty())
        return;
    // A new entry's number must be free before a template is written under it.
    if (EditMode == 0 && !numberAccepted())
        return;
    // A number that does not parse gives an empty path, and the enrolment does not start.
    const std::optional<quint64> id = ParseUserId(number);
    const QString file = id ? TemplateFilePath(env_.programDir, *id, finger, TemplateKind::Fingerprint) : QString();
    if (file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Made at the first enrolment and kept for later ones.
    if (!prompts_)
        prompts_ = env_.prompts ? env_.prompts() : std::make_unique<SoundPrompts>(env_.programDir);
    std::function<qint64()> clock = env_.clock;
    if (!clock) {
        // Shared ownership keeps the timer alive for as long as any copy of the clock function
        // exists. It counts milliseconds from now.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        clock = [started] { return started->elapsed(); };
    }
    FingerEnrolment::Setup setup;
    // These are plain pointers; the dialog keeps the owners in device_ and prompts_, which must
    // not be replaced while an enrolment runs.
    setup.reader = device_->reader.get();
    setup.engine = device_->engine.get();
    setup.prompts = prompts_.get();
    setup.list = env_.templates;
    // The duplicate test needs the loaded template list; without it, enrolment goes ahead
    // untested.
    setup.duplicateTest = env_.enable1N && env_.templatesLoaded && env_.templatesLoaded();
    setup.staffNumber = number;
    setup.file = file;
    setup.clock = std::move(clock);
    FingerEnrolment::Events events;
    events.note = [this](FingerEnrolment::Note n) { note(n); };
    events.image = [this](int which, const QImage& image) {
        // Image number 1 goes to the left frame and any other number to the right one.
        QLabel* target = which == 1 ? Image2 : Image3;
        if (image.isNull())
            target->clear();
        else
            target->setPixmap(QPixmap::fromImage(image.scaled(target->size(), Qt::KeepAspectRatio)));
    };
    // The number, the person and the record must not change while a template is written for them.
    // Exit stays usable, and done() stops the enrolment.
    PageControl1->setEnabled(false);
    S_OK->setEnabled(false);
    Enrolling = true;
    // Kept for enrolmentEnded(), which has to know which box to tick and which file was written.
    enrolFinger_ = finger;
    enrolFile_ = file;
    enrolment_ = std::make_unique<FingerEnrolment>(std::move(setup), std::move(events));
    schedule(enrolment_->start());
}

void TFrmEditUser::schedule(int delay)
{
    if (closed_)
        return;
    // A negative delay means the enrolment is over; zero or more is the wait in milliseconds. A
    // return of 50 leads to step() after 50 ms, and -1 releases the form at once.
    if (delay < 0)
        enrolmentEnded();
    else
        enrolTimer_->start(delay);
}

void TFrmEditUser::enrolmentEnded()
{
    // With any other outcome the box keeps its state, so a finger enrolled earlier stays ticked
    // after a failed repeat.
    if (enrolment_ && enrolment_->outcome() == FingerEnrolment::Outcome::Enrolled) {
        FingerBoxes[size_t(enrolFinger_)]->setChecked(true);
        // Enrolling the same finger twice writes to the same path, which is listed once.
        if (!written_.contains(enrolFile_))
            written_ << enrolFile_;
    }
    // Done for every outcome, or the form would stay locked after a timeout or mismatch.
    Enrolling = false;
    PageControl1->setEnabled(true);
    S_OK->setEnabled(true);
}

void TFrmEditUser::note(FingerEnrolment::Note n)
{
    using Note = FingerEnrolment::Note;
    QString text;
    // Blue is the default; only a mismatch, a duplicate and a failed save turn red, while a
    // timeout stays blue.
    QColor colour = Qt::blue;
    switch (n) {
    case Note::PlaceFinger: text = message("Msg94", "请按手指..."); break;
    case Note::PlaceAgain: text = message("Msg150", "请再按手指..."); break;
    case Note::Mismatch:
        text = message("Msg151", "两次手指比对失败，需要重新登记！");
        colour = Qt::red;
        break;
    case Note::Duplicate:
        text = message("Msg152", "指纹重复，需要重新登记！");
        colour = Qt::red;
        break;
    case Note::TimedOut: text = message("Msg149", "登记超时！"); break;
    case Note::Enrolled: text = message("Msg95", "登记成功！"); break;
    case Note::NotSaved:
        text = message("TemplateNotSaved", "指纹模板文件保存失败！");
        colour = Qt::red;
        break;
    }
    L_Info->setText(text);
    Colour(L_Info, colour);
}

}  // namespace quorvel
