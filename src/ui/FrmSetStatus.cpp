/*
 * Builds the dialog's widgets in code and moves values between them and one switch entry. Position
 * ties the parts together: combo index i stands for entry i + 1, and day d owns pickers 2 * d and
 * 2 * d + 1. S_GetClick() passes its reading on to showEntry(), while S_SetClick() sends what
 * shownEntry() collects. Both hooks may return before their work ends, so running_ covers the time
 * between, and reject() and closeEvent() consult it before letting the dialog go.
 */
#include "FrmSetStatus.h"

#include "LanguageUi.h"
#include "TextFormat.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Index 0 is Monday, the same day order as the entry's days and the picker pairs. The bytes are
// decoded with fromUtf8(), so these literals have to be compiled as UTF-8.
const char* const kDayCaptions[7] = {"星期一起止时间：", "星期二起止时间：", "星期三起止时间：", "星期四起止时间：",
                                     "星期五起止时间：", "星期六起止时间：", "星期日起止时间："};

// Pads with a zero to two digits but cuts nothing: 7 gives "07" and 200 stays "200", so an
// out-of-range byte can still be read in the log.
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The day as its label names it, without the colon.
QString DayName(const QLabel* label)
{
    QString t = label->text().trimmed();
    // Both the full-width and the plain colon come off, because the text is taken from the label
    // on screen and not from kDayCaptions.
    while (t.endsWith(u'：') || t.endsWith(u':'))
        t.chop(1);
    return t;
}

}  // namespace

// Keeps a reference to lang, which therefore has to outlive the dialog; the status texts and the
// font are held as copies. FormShow() runs last because it works on the widgets created before it.
TFrmSetStatus::TFrmSetStatus(Hooks hooks, const QStringList& statusTexts, const Language& lang, const TFontSet& font,
                             QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)), statusTexts_(statusTexts), lang_(lang), font_(font)
{
    setObjectName(QStringLiteral("FrmSetStatus"));
    setWindowTitle(QStringLiteral("考勤状态自动切换设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Returns the pointer it was given with its own type, so a widget can be created, named and
    // stored in one expression.
    auto named = [](auto* w, const QString& name) {
        w->setObjectName(name);
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("设置序号："), this), QStringLiteral("Label1"));
    C_sn = named(new QComboBox(this), QStringLiteral("C_sn"));
    for (int i = 1; i <= kSwitchEntries; ++i)
        C_sn->addItem(QString::number(i));
    C_sn->setMaxVisibleItems(16);
    // Adding the first item to an empty combo selects it. Going back to -1 makes both S_Get and
    // S_Set do nothing until a number is chosen.
    C_sn->setCurrentIndex(-1);
    S_Get = named(new QPushButton(QStringLiteral("获取"), this), QStringLiteral("S_Get"));
    GroupBox1 = named(new QGroupBox(QStringLiteral("状态切换设置"), this), QStringLiteral("GroupBox1"));
    Label11 = named(new QLabel(QStringLiteral("考勤状态："), GroupBox1), QStringLiteral("Label11"));
    C_Status = named(new QComboBox(GroupBox1), QStringLiteral("C_Status"));
    C_Status->setMaxVisibleItems(16);
    S_Set = named(new QPushButton(QStringLiteral("设置"), GroupBox1), QStringLiteral("S_Set"));
    S_Exit = named(new QPushButton(QStringLiteral("退出"), this), QStringLiteral("S_Exit"));

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label11, 0, 0);
    grid->addWidget(C_Status, 0, 1);
    grid->addWidget(S_Set, 0, 2);
    for (int d = 0; d < 7; ++d) {
        DayLabels[size_t(d)] = named(new QLabel(QString::fromUtf8(kDayCaptions[d]), GroupBox1),
                                     QStringLiteral("Label%1").arg(12 + d));
        grid->addWidget(DayLabels[size_t(d)], d + 1, 0);
        for (int k = 0; k < 2; ++k) {
            // Counts the pickers from 1. Wednesday's end has d = 2 and k = 1, so n = 6: it is
            // named DateTimePicker6, stored at TimePickers[5] and placed in row 3, column 2, since
            // row 0 holds the status.
            const int n = 2 * d + k + 1;
            auto* picker = named(new QTimeEdit(QTime(0, 0, 0), GroupBox1), QStringLiteral("DateTimePicker%1").arg(n));
            picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            TimePickers[size_t(n - 1)] = picker;
            grid->addWidget(picker, d + 1, k + 1);
        }
    }
    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(C_sn, 1);
    top->addWidget(S_Get);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(S_Exit);
    auto* column = new QVBoxLayout(this);
    // Ties the dialog's size to the layout's size hint, so it follows the width of the captions
    // and cannot be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addLayout(top);
    column->addWidget(GroupBox1);
    column->addLayout(bottom);

    connect(S_Get, &QPushButton::clicked, this, &TFrmSetStatus::S_GetClick);
    connect(S_Set, &QPushButton::clicked, this, &TFrmSetStatus::S_SetClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetStatus::S_ExitClick);
    FormShow();
}

// Rebuilds the status list, so calling it again drops a status already chosen. value(i) yields an
// empty text when the list is short, which keeps kStatusCount items and lets the combo index serve
// as the status number.
void TFrmSetStatus::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    C_Status->clear();
    for (int i = 0; i < kStatusCount; ++i)
        C_Status->addItem(statusTexts_.value(i));
    C_Status->setCurrentIndex(-1);
}

StatusSwitchEntry TFrmSetStatus::shownEntry() const
{
    StatusSwitchEntry e;
    e.number = C_sn->currentIndex() + 1;
    e.status = C_Status->currentIndex();
    for (int d = 0; d < 7; ++d) {
        // Only hours and minutes travel; the seconds shown are ignored.
        const QTime start = TimePickers[size_t(2 * d)]->time();
        const QTime end = TimePickers[size_t(2 * d + 1)]->time();
        // The narrowing loses nothing, as a picker's hour is 0 to 23 and its minute 0 to 59. A day
        // shown as 08:30:45 to 17:05:00 becomes {8, 30, 17, 5}.
        e.days[size_t(d)] = {quint8(start.hour()), quint8(start.minute()), quint8(end.hour()), quint8(end.minute())};
    }
    return e;
}

void TFrmSetStatus::setBusy(bool busy)
{
    running_ = busy;
    S_Get->setEnabled(!busy);
    S_Set->setEnabled(!busy);
    S_Exit->setEnabled(!busy);
}

void TFrmSetStatus::S_GetClick()
{
    if (C_sn->currentIndex() < 0 || !hooks_.read)
        return;
    // Set before the hook is called: a result delivered during the call then clears the flag,
    // whereas the other order would leave the dialog busy for good.
    setBusy(true);
    // Turns null when the dialog is destroyed, so a late result is dropped instead of reaching a
    // deleted object.
    QPointer<TFrmSetStatus> self(this);
    const bool started = hooks_.read(C_sn->currentIndex() + 1, [self](const StatusSwitchRead& r) {
        if (!self)
            return;
        self->showEntry(r);
        self->setBusy(false);
    });
    // A read that did not start calls nothing back, so the busy state has to be ended here.
    if (!started)
        setBusy(false);
}

// A failed reading leaves the form untouched. Otherwise each day and the status are judged
// separately, so one bad value does not hold back the rest.
void TFrmSetStatus::showEntry(const StatusSwitchRead& r)
{
    if (!r.ok)
        return;
    for (int d = 0; d < 7; ++d) {
        const StatusSwitchDay& day = r.entry.days[size_t(d)];
        if (day.valid()) {
            TimePickers[size_t(2 * d)]->setTime(QTime(day.startHour, day.startMinute));
            TimePickers[size_t(2 * d + 1)]->setTime(QTime(day.endHour, day.endMinute));
            continue;
        }
        // No picker can show such a time: the day keeps what it showed.
        const QString times = TwoDigits(day.startHour) + u':' + TwoDigits(day.startMinute) + u'-' +
                              TwoDigits(day.endHour) + u':' + TwoDigits(day.endMinute);
        if (hooks_.log)
            hooks_.log(r.caption,
                       FormatTextV(lang_.message(QStringLiteral("MsgSwitchBadTime"),
                                                 QStringLiteral("%s %s 不是有效的时间，该日的时间未改变")),
                                   DayName(DayLabels[size_t(d)]), times));
    }
    // Tested beforehand because setCurrentIndex() with an index outside the list would clear the
    // choice instead of keeping it.
    if (r.entry.status >= 0 && r.entry.status < C_Status->count()) {
        C_Status->setCurrentIndex(r.entry.status);
    } else if (hooks_.log) {
        hooks_.log(r.caption, FormatTextV(lang_.message(QStringLiteral("MsgSwitchBadStatus"),
                                                        QStringLiteral("考勤状态 %d 不在状态列表中，未改变")),
                                          r.entry.status));
    }
}

void TFrmSetStatus::S_SetClick()
{
    // With both choices made, shownEntry() cannot yield number 0 or status -1.
    if (C_Status->currentIndex() < 0 || C_sn->currentIndex() < 0 || !hooks_.apply)
        return;
    setBusy(true);
    QPointer<TFrmSetStatus> self(this);
    // The entry is built at this moment. The callback carries no result and just ends the busy
    // state.
    const bool started = hooks_.apply(shownEntry(), [self] {
        if (self)
            self->setBusy(false);
    });
    if (!started)
        setBusy(false);
}

void TFrmSetStatus::S_ExitClick()
{
    reject();
}

void TFrmSetStatus::reject()
{
    // The running call reports into this dialog when it ends.
    if (!running_)
        QDialog::reject();
}

// The title bar's close button arrives here, while Esc and S_Exit go to reject(); both need the
// check.
void TFrmSetStatus::closeEvent(QCloseEvent* event)
{
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace quorvel
