/*
 * Edits a list of bell times with weekday masks, sends it to terminals through a hook and stores
 * it in a file. The list widget itself is the data: each row holds the time and, in a hidden
 * column, the mask as text, and rows() reads them back for sending and saving. Opening fills the
 * list from the file. OK disables the dialog and starts the batch, and the end of the batch, or a
 * failure to start it, leads to the save that closes the dialog. Until then closing is refused.
 */
#include "FrmSetRing.h"

#include "LanguageUi.h"
#include "MachineInfoFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel {

TFrmSetRing::TFrmSetRing(Hooks hooks, const QString& filePath, Prompter* prompter, const Language& lang,
                         const TFontSet& font, QString infoCaption, QString confirmCaption, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)), file_(filePath), prompter_(prompter), lang_(lang), font_(font),
      infoCaption_(std::move(infoCaption)), confirmCaption_(std::move(confirmCaption))
{
    setObjectName(QStringLiteral("FrmSetRing"));
    setWindowTitle(QStringLiteral("设置打铃时间(适用于XJ844)"));
    // Hands back the pointer with its own type, so a widget can be created, named and stored in
    // one statement.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("打铃时间列表："), this), "Label1");
    ListView1 = named(new QTreeWidget(this), "ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({QStringLiteral("打铃时间"), QStringLiteral("星期")});
    ListView1->setHeaderHidden(true);
    // The mask travels with the row but is never seen.
    ListView1->setColumnHidden(1, true);
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    GroupBox1 = named(new QGroupBox(QStringLiteral("详细信息"), this), "GroupBox1");
    Label2 = named(new QLabel(QStringLiteral("打铃时间："), GroupBox1), "Label2");
    T_Ringtime = named(new QTimeEdit(QTime(0, 0), GroupBox1), "T_Ringtime");
    T_Ringtime->setDisplayFormat(QStringLiteral("HH:mm"));
    Label2->setBuddy(T_Ringtime);
    CB1 = named(new QCheckBox(QStringLiteral("星期一"), GroupBox1), "CB1");
    CB2 = named(new QCheckBox(QStringLiteral("星期二"), GroupBox1), "CB2");
    CB3 = named(new QCheckBox(QStringLiteral("星期三"), GroupBox1), "CB3");
    CB4 = named(new QCheckBox(QStringLiteral("星期四"), GroupBox1), "CB4");
    CB5 = named(new QCheckBox(QStringLiteral("星期五"), GroupBox1), "CB5");
    CB6 = named(new QCheckBox(QStringLiteral("星期六"), GroupBox1), "CB6");
    CB7 = named(new QCheckBox(QStringLiteral("星期日"), GroupBox1), "CB7");
    // A new dialog starts on Monday to Friday.
    for (QCheckBox* box : {CB1, CB2, CB3, CB4, CB5})
        box->setChecked(true);
    S_Add = named(new QPushButton(QStringLiteral("增加(&A)"), this), "S_Add");
    S_Del = named(new QPushButton(QStringLiteral("删除(&D)"), this), "S_Del");
    S_OK = named(new QPushButton(QStringLiteral("确定(&O)"), this), "S_OK");
    S_Exit = named(new QPushButton(QStringLiteral("取消(&C)"), this), "S_Exit");

    auto* details = new QGridLayout(GroupBox1);
    details->addWidget(Label2, 0, 0);
    details->addWidget(T_Ringtime, 0, 1);
    int at = 0;
    for (QCheckBox* box : {CB1, CB2, CB3, CB4, CB5, CB6, CB7}) {
        // Row 0 holds the time, so the boxes start at row 1, two to a row. The seventh has at = 6
        // and lands in row 4, column 0.
        details->addWidget(box, 1 + at / 2, at % 2);
        ++at;
    }
    auto* edit = new QVBoxLayout;
    edit->addWidget(GroupBox1);
    auto* editButtons = new QHBoxLayout;
    editButtons->addWidget(S_Add);
    editButtons->addWidget(S_Del);
    edit->addLayout(editButtons);
    edit->addStretch(1);
    auto* list = new QVBoxLayout;
    list->addWidget(Label1);
    list->addWidget(ListView1);
    auto* body = new QHBoxLayout;
    body->addLayout(list, 1);
    body->addLayout(edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* column = new QVBoxLayout(this);
    column->addLayout(body);
    column->addLayout(buttons);
    resize(512, 283);

    connect(S_Add, &QPushButton::clicked, this, &TFrmSetRing::S_AddClick);
    connect(S_Del, &QPushButton::clicked, this, &TFrmSetRing::S_DelClick);
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetRing::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetRing::S_ExitClick);
    connect(ListView1, &QTreeWidget::itemClicked, this, &TFrmSetRing::ListView1Click);
    FormShow();
}

QString TFrmSetRing::msg(const char* key, const char* text) const
{
    return lang_.message(QLatin1String(key), QString::fromUtf8(text));
}

// The one place that ties boxes to mask bits, used both to build a mask and to show one. Sunday
// has the lowest bit: Monday to Friday give 2+4+8+16+32 = 62, and all seven days give 127.
QList<QPair<QCheckBox*, int>> TFrmSetRing::weekdays() const
{
    return {{CB7, 1}, {CB1, 2}, {CB2, 4}, {CB3, 8}, {CB4, 16}, {CB5, 32}, {CB6, 64}};
}

void TFrmSetRing::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    LoadRingTimes();
}

void TFrmSetRing::appendRow(const BellRow& row)
{
    // The list owns the new item. The mask is stored as decimal text, which rows() turns back into
    // a number.
    new QTreeWidgetItem(ListView1, {row.time, QString::number(row.mask)});
}

QList<BellRow> TFrmSetRing::rows() const
{
    QList<BellRow> out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        out.append({item->text(0), item->text(1).toInt()});
    }
    return out;
}

void TFrmSetRing::LoadRingTimes()
{
    // The namespace is needed because this method has the same name as the free function and would
    // hide it. Rows are appended to what the list holds, so it should be empty at this point.
    const StoredBells stored = quorvel::LoadRingTimes(file_);
    for (const BellRow& row : stored.rows)
        appendRow(row);
    // Adding or deleting rows later does not change this value; OK passes it on as it was loaded.
    LoadedBellLimit = stored.LoadedBellLimit;
}

bool TFrmSetRing::SaveRingTimes()
{
    if (quorvel::SaveRingTimes(file_, rows()))
        return true;
    prompter_->error(this, infoCaption_, MachineInfoWriteError(file_));
    return false;
}

void TFrmSetRing::S_AddClick()
{
    const QString text = T_Ringtime->time().toString(QStringLiteral("HH:mm"));
    // The limit is tested before anything else, so a full list gives this message even for a
    // duplicate time.
    if (ListView1->topLevelItemCount() >= kBellSlots) {
        prompter_->info(this, infoCaption_, msg("Msg90", "最多只能设置30个打铃时间！"));
        return;
    }
    for (const BellRow& row : rows()) {
        // The time alone decides: 08:00 on Monday and 08:00 on Friday cannot be two rows, but must
        // be one row with both days checked.
        if (row.time == text) {
            prompter_->info(this, infoCaption_, msg("Msg91", "该打铃时间设置重复！"));
            return;
        }
    }
    int mask = 0;
    for (const auto& [box, bit] : weekdays()) {
        if (box->isChecked())
            mask |= bit;
    }
    // A bell without a weekday would end the stored list at the next opening.
    if (mask == 0) {
        prompter_->info(this, infoCaption_, msg("MsgRingWeek", "请选择打铃的星期！"));
        return;
    }
    appendRow({text, mask});
}

void TFrmSetRing::S_DelClick()
{
    QTreeWidgetItem* item = ListView1->currentItem();
    // An item can stay current after its selection is gone, so both are tested; otherwise a row
    // that is not highlighted could be deleted.
    if (!item || !item->isSelected())
        return;
    if (!prompter_->confirm(this, confirmCaption_, msg("Msg98", " 确定要删除选择的打铃时间吗?")))
        return;
    // Deleting the item also takes it out of the tree.
    delete item;
}

void TFrmSetRing::ListView1Click()
{
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item || !item->isSelected())
        return;
    // The single H also reads an hour without a leading zero, such as 7:05. Text that is no time
    // leaves the time field alone, while the weekday boxes are still set.
    const QTime t = QTime::fromString(item->text(0).trimmed(), QStringLiteral("H:mm"));
    if (t.isValid())
        T_Ringtime->setTime(t);
    // A mask of 34 is 32 + 2, so Friday and Monday are checked and the other five boxes cleared.
    const int mask = item->text(1).toInt();
    for (const auto& [box, bit] : weekdays())
        box->setChecked((mask & bit) != 0);
}

void TFrmSetRing::S_OKClick()
{
    // The batch sends the list as it stands now; nothing can change it meanwhile.
    setEnabled(false);
    // Set before the hook is called, so closing is already refused when the batch begins and a
    // callback during the call finds the state complete.
    running_ = true;
    // The batch may end after the dialog is gone; the callback then does nothing.
    QPointer<TFrmSetRing> self(this);
    const bool started = hooks_.apply && hooks_.apply(rows(), LoadedBellLimit, [self] {
        if (self)
            self->applyEnded();
    });
    if (!started)
        applyEnded();
}

void TFrmSetRing::applyEnded()
{
    // The dialog is made usable again before saving. If the save fails it stays open, and the user
    // can press OK again or cancel.
    running_ = false;
    setEnabled(true);
    if (SaveRingTimes())
        accept();
}

void TFrmSetRing::S_ExitClick()
{
    reject();
}

// Escape and the cancel button both end up here, so this one test covers them while a batch runs.
void TFrmSetRing::reject()
{
    if (!running_)
        QDialog::reject();
}

void TFrmSetRing::closeEvent(QCloseEvent* event)
{
    // Disabling a widget does not stop a close request, which arrives as an event of its own, so
    // it is refused here as well.
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace quorvel
