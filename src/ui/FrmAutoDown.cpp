/*
 * Edits the download times and the switch that enables them, loading both from the database as the
 * dialog is built and writing them back on OK. The text of E_Time is the only store of the list
 * while the dialog is open: a ';'-separated string that adding splits and rejoins and clearing
 * empties. After a successful save the caller's replan function runs, then the dialog reports
 * success and accepts.
 */
#include "FrmAutoDown.h"

#include "DownloadSchedule.h"
#include "LanguageUi.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {
// The text of Msg105 spells out the same 5, so both have to change together.
constexpr int kMostTimes = 5;
}

TFrmAutoDown::TFrmAutoDown(QSqlDatabase db, Prompter* prompter, const Language& lang, const TFontSet& font,
                           QString infoCaption, std::function<void()> replan, QWidget* parent)
    : QDialog(parent), db_(std::move(db)), prompter_(prompter), lang_(lang), font_(font),
      infoCaption_(std::move(infoCaption)), replan_(std::move(replan))
{
    setObjectName(QStringLiteral("FrmAutoDown"));
    setWindowTitle(QStringLiteral("定时下载考勤记录"));
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    CB1 = named(new QCheckBox(QStringLiteral("启用定时下载"), this), "CB1");
    GroupBox1 = named(new QGroupBox(this), "GroupBox1");
    GroupBox1->setEnabled(false);
    Label1 = named(new QLabel(QStringLiteral("定时下载的时间："), GroupBox1), "Label1");
    E_Time = named(new QLineEdit(GroupBox1), "E_Time");
    // Typing is shut off so that new times enter only through S_Add, which fixes their format and
    // order and refuses duplicates.
    E_Time->setReadOnly(true);
    Label2 = named(new QLabel(QStringLiteral("时间："), GroupBox1), "Label2");
    S_Time = named(new QTimeEdit(GroupBox1), "S_Time");
    S_Time->setDisplayFormat(QStringLiteral("HH:mm"));
    S_Add = named(new QPushButton(QStringLiteral("增加"), GroupBox1), "S_Add");
    S_Clear = named(new QPushButton(QStringLiteral("清除时间"), GroupBox1), "S_Clear");
    S_OK = named(new QPushButton(QStringLiteral("确定(&O)"), this), "S_OK");
    S_Exit = named(new QPushButton(QStringLiteral("取消(&C)"), this), "S_Exit");

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(E_Time, 0, 1, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(S_Time, 1, 1);
    grid->addWidget(S_Add, 1, 2);
    grid->addWidget(S_Clear, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* column = new QVBoxLayout(this);
    column->addWidget(CB1);
    column->addWidget(GroupBox1);
    column->addLayout(buttons);

    connect(CB1, &QCheckBox::toggled, this, &TFrmAutoDown::CB1Click);
    connect(S_Add, &QPushButton::clicked, this, &TFrmAutoDown::S_AddClick);
    connect(S_Clear, &QPushButton::clicked, this, &TFrmAutoDown::S_ClearClick);
    connect(S_OK, &QPushButton::clicked, this, &TFrmAutoDown::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

QString TFrmAutoDown::msg(const char* key, const char* text) const
{
    return lang_.message(QLatin1String(key), QString::fromUtf8(text));
}

void TFrmAutoDown::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    const BaseParaSchedule s = ReadBaseParaSchedule(db_);
    // With no stored schedule the fields keep what they hold, which is unchecked and empty when
    // the constructor calls this.
    if (s.found) {
        CB1->setChecked(s.IsAutoDownRec);
        E_Time->setText(s.DownRecTime);
    }
    // Called directly because toggled fires only on a change: loading a stored "off" into the
    // unchecked box emits nothing.
    CB1Click();
}

void TFrmAutoDown::CB1Click()
{
    GroupBox1->setEnabled(CB1->isChecked());
}

void TFrmAutoDown::S_AddClick()
{
    // Skipping empty parts makes an empty field count as 0 times rather than as one blank entry.
    QStringList times = E_Time->text().split(u';', Qt::SkipEmptyParts);
    if (times.size() >= kMostTimes) {
        prompter_->info(this, infoCaption_, msg("Msg105", "最多只能设置5个时间！"));
        return;
    }
    // Two-digit 24-hour text makes equal times equal strings and lets plain string order be time
    // order: adding 12:15 to "08:00;17:30" gives "08:00;12:15;17:30".
    const QString t = S_Time->time().toString(QStringLiteral("HH:mm"));
    if (times.contains(t)) {
        prompter_->info(this, infoCaption_, msg("Msg106", "该时间已经存在！"));
        return;
    }
    // Kept in time order, whatever order they are added in.
    times << t;
    std::sort(times.begin(), times.end());
    E_Time->setText(times.join(u';'));
}

void TFrmAutoDown::S_ClearClick()
{
    E_Time->clear();
}

void TFrmAutoDown::S_OKClick()
{
    // An empty list is refused only while the switch is on; with it off, the list may be saved
    // empty.
    if (CB1->isChecked() && E_Time->text().isEmpty()) {
        prompter_->info(this, infoCaption_, msg("Msg107", "需要输入定时下载的时间！"));
        return;
    }
    QString error;
    if (!WriteBaseParaSchedule(db_, CB1->isChecked(), E_Time->text(),
                               lang_.resource(QStringLiteral("DeptName"), QStringLiteral("总公司")), &error)) {
        // Not saved: the operator keeps the dialog and the times typed.
        prompter_->error(this, infoCaption_, error);
        return;
    }
    // Reached only once the write has succeeded. An empty function is skipped, since calling an
    // empty std::function throws.
    if (replan_)
        replan_();
    prompter_->info(this, infoCaption_, msg("Msg108", "定时下载设置完成！"));
    accept();
}

}  // namespace quorvel
