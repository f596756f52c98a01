/*
 * Shows the logs of one terminal for a period the user picks. The button handler joins the date
 * and time fields into two ends and has OpenMachineLogPeriod fill AQDownLoadLog;
 * MachineLogGridModel reads that query model and turns raw values into display text for the grid.
 * FormShow() sets the period to the whole given day and empties the result, so no rows appear
 * until the button is pressed.
 */
#include "FrmDownLoadLog.h"

#include "Database.h"
#include "DateTimeText.h"
#include "LanguageUi.h"
#include "MachineLog.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>

namespace quorvel {

namespace {

// One grid column: its header text, the query field it reads and its width.
struct GridColumn {
    const char* caption;
    const char* field;
    int width;
};

// The row order is the column order of the grid. The enum below and the count given in
// columnNames() must be changed together with it.
const GridColumn kColumns[6] = {
    {"序号", "Logid", 70},         {"编号", "Userid", 110},   {"姓名", "Name", 90},
    {"日期/时间", "CheckTime", 140}, {"机器号", "Clientid", 80}, {"日志", "ULog", 180},
};

// Positions in kColumns, for the columns the code has to address one by one.
enum { kLogid, kUserid, kName, kCheckTime };

// The user ids that stand for the administrator and for the communication link (FF FF FF FF FE).
const QString kAdminId = QStringLiteral("0");
// The five bytes read as one number, highest first, give 2^40 - 2 = 1099511627774.
const QString kLinkId = QStringLiteral("1099511627774");
const QString kSection = QStringLiteral("FrmDownLoadLog");

}  // namespace

// The language is kept as a reference and read whenever a cell is drawn, so it must outlive the
// model.
MachineLogGridModel::MachineLogGridModel(QSqlQueryModel& source, const Language& lang, QObject* parent)
    : SqlGridModel(source, GridCaptions(kColumns), GridFields(kColumns), -1, parent), lang_(lang)
{
}

QStringList MachineLogGridModel::columnNames()
{
    // The count has to match kColumns, since SetUpGrid receives these names together with one
    // width for each row of it.
    return ColumnNames(QStringLiteral("cxGrid3DBTableView1Column"), 6);
}

QVariant MachineLogGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return {};
    // Only display text is answered. The base class's data() is not called, so every other role
    // gets an empty value.
    if (role != Qt::DisplayRole || !hasField(index.column()))
        return {};
    const QVariant v = value(index.row(), index.column());
    // Read for whatever column is asked, because the name column depends on the id as well.
    // Trimming lets an id padded with blanks match the constants.
    const QString userid = value(index.row(), kUserid).toString().trimmed();
    switch (index.column()) {
    case kUserid:
        return userid == kLinkId ? lang_.ReadLangString(kSection, QStringLiteral("Communication"), QStringLiteral("通讯"))
                                 : v.toString();
    case kName:
        return userid == kAdminId ? lang_.ReadLangString(kSection, QStringLiteral("Admin"), QStringLiteral("系统管理员"))
                                  : v.toString();
    case kCheckTime: {
        // A value that does not convert to a valid time is shown as it was stored.
        const QDateTime t = DateTimeValue(v);
        return t.isValid() ? t.toString(QLatin1String(kDateTimeFormat)) : v.toString();
    }
    default: return v.toString();
    }
}

TFrmDownLoadLog::TFrmDownLoadLog(QSqlDatabase db, QString clientId, QDate today, Prompter* prompter,
                                 const Language& lang, const TFontSet& font, QString infoCaption, QWidget* parent)
    : QDialog(parent),
      db_(std::move(db)),
      clientId_(std::move(clientId)),
      today_(today),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption))
{
    setObjectName(kSection);
    setWindowTitle(kSection);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("开始时间"), this), "Label1");
    cxDateEdit1 = named(new QDateEdit(this), "cxDateEdit1");
    cxTimeEdit1 = named(new QTimeEdit(this), "cxTimeEdit1");
    Label2 = named(new QLabel(QStringLiteral("结束时间"), this), "Label2");
    cxDateEdit2 = named(new QDateEdit(this), "cxDateEdit2");
    cxTimeEdit2 = named(new QTimeEdit(this), "cxTimeEdit2");
    for (QDateEdit* d : {cxDateEdit1, cxDateEdit2}) {
        d->setDisplayFormat(QLatin1String(kDateFormat));
        d->setCalendarPopup(true);
    }
    for (QTimeEdit* t : {cxTimeEdit1, cxTimeEdit2})
        t->setDisplayFormat(QLatin1String(kTimeFormat));
    cxButton1 = named(new QPushButton(QStringLiteral("查询"), this), "cxButton1");
    cxGrid3 = named(new QTableView(this), "cxGrid3");
    // The grid model reads the dialog's own query model, so each new query shows up in the grid
    // without setting the model again.
    model_ = new MachineLogGridModel(AQDownLoadLog, lang_, this);
    QList<int> widths;
    for (const GridColumn& c : kColumns)
        widths << c.width;
    SetUpGrid(cxGrid3, model_, MachineLogGridModel::columnNames(), widths);
    cxGrid3->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Hidden in the view only; the model still has the column, so the enum positions stay right.
    cxGrid3->setColumnHidden(kLogid, true);
    cxGrid3->setFixedSize(625, 425);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(cxDateEdit1, 0, 1);
    layout->addWidget(cxTimeEdit1, 0, 2);
    layout->addWidget(Label2, 0, 3);
    layout->addWidget(cxDateEdit2, 0, 4);
    layout->addWidget(cxTimeEdit2, 0, 5);
    layout->addWidget(cxButton1, 0, 6);
    layout->addWidget(cxGrid3, 1, 0, 1, 7);
    setFixedSize(640, 480);

    connect(cxButton1, &QPushButton::clicked, this, &TFrmDownLoadLog::cxButton1Click);
    // Called here so that texts and period are ready before the dialog is first seen.
    FormShow();
}

TFrmDownLoadLog::~TFrmDownLoadLog()
{
    // The result belongs to the connection, which outlives the dialog.
    AQDownLoadLog.setQuery(QSqlQuery());
}

void TFrmDownLoadLog::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    cxDateEdit1->setDate(today_);
    cxDateEdit2->setDate(today_);
    cxTimeEdit1->setTime(QTime(0, 0, 0));
    cxTimeEdit2->setTime(QTime(23, 59, 59));
    // An empty query clears the rows, so a repeated call does not leave an old result under the
    // reset period.
    AQDownLoadLog.setQuery(QSqlQuery());
}

void TFrmDownLoadLog::cxButton1Click()
{
    // Both ends belong to the period, so the default one is the whole day.
    const QDateTime from(cxDateEdit1->date(), cxTimeEdit1->time(), QTimeZone::utc());
    // UTC has no daylight saving gaps, so each clock time that can be picked is valid and passes
    // on unshifted.
    const QDateTime to(cxDateEdit2->date(), cxTimeEdit2->time(), QTimeZone::utc());
    QString error;
    if (!OpenMachineLogPeriod(AQDownLoadLog, db_, clientId_, from, to, &error))
        prompter_->error(this, infoCaption_, error);
}

}  // namespace quorvel
