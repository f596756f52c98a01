/*
 * Lists the attendance records of a span of days in the grid and remembers what was listed for the
 * export. A search closes the old query, opens a new one on the query model held by the TDM, loads
 * the complete result and takes a snapshot of it. The grid model sits on that same query model and
 * turns values into text when the grid asks for them, so closing the query empties the grid too.
 * The verification mode is not a field of the query: it is worked out from the hidden AttFlag
 * column.
 */
#include "RecordQuery.h"

#include "DateTimeText.h"
#include "LanguageUi.h"
#include "WindowServices.h"

#include <QAction>
#include <QDateEdit>
#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>

namespace quorvel {

namespace {

struct GridColumn {
    const char* caption;
    const char* field;
    int width;  // 0: the grid's own
};

// The position in this table is the column number in the grid. The entry without a field is the
// computed mode column.
const GridColumn kColumns[14] = {
    {"编号", "Userid", 60},        {"姓名", "Name", 80},           {"日期/时间", "CheckTime", 120},
    {"状态", "CheckType", 70},     {"状态说明", "StatusText", 100}, {"机器号", "Sensorid", 0},
    {"机器序列号", "Clientid", 80}, {"机器名称", "ClientName", 100}, {"部门", "DeptName", 100},
    {"职务", "Duty", 80},          {"工作码", "WorkType", 70},      {"比对方式", "AttFlag", 100},
    {"比对方式", nullptr, 110},    {"是否开门", "OpenDoorFlag", 80},
};

// Zero-based positions in kColumns, to be changed along with it when a column is added or moved;
// the count of 14 is repeated in the constructor and in columnNames.
enum { kCheckTime = 2, kAttFlag = 11, kMode = 12, kOpenDoor = 13 };

const char* const kModeKeys[6] = {"AttFlag1", "AttFlag2", "AttFlag3", "AttFlag4", "AttFlag5", "AttFlag6"};
const char* const kModeTexts[6] = {"指纹1", "指纹2", "密码", "卡", "人脸", "虹膜"};

}  // namespace

// The value is compared as text with a fixed list of combinations, and the parts are joined in the
// order listed there. "9" holds parts 4 and 1 and gives the card name, a plus sign and the first
// fingerprint name; "3" is not in the list and gives an empty text.
QString VerificationModeText(const QString& v, const QStringList& n)
{
    // Parts count from 1 and the list from 0. QStringList::value returns an empty string beyond
    // the end, so a list that is too short does no harm.
    const auto name = [&](int i) { return n.value(i - 1); };
    static const QList<QPair<QString, QList<int>>> table{
        {"1", {1}},     {"2", {2}},     {"4", {3}},     {"8", {4}},     {"5", {3, 1}},  {"6", {3, 2}},
        {"9", {4, 1}},  {"10", {4, 2}}, {"12", {4, 3}}, {"16", {5}},    {"32", {6}},
    };
    for (const auto& [value, parts] : table) {
        if (v != value)
            continue;
        QStringList texts;
        for (int p : parts)
            texts << name(p);
        return texts.join(u'+');
    }
    return {};
}

// ---------------------------------------------------------------- grid model

RecordGridModel::RecordGridModel(QSqlQueryModel& source, const Language& lang, QObject* parent)
    : SqlGridModel(source, GridCaptions(kColumns), GridFields(kColumns), 0, parent), lang_(lang)
{
}

QStringList RecordGridModel::columnNames()
{
    return ColumnNames(QStringLiteral("cxGrid3DBTableView1Column"), 14);
}

QString RecordGridModel::text(int row, int column) const
{
    if (!hasField(column))
        return {};
    const QVariant v = value(row, column);
    if (column == kCheckTime) {
        // A time that cannot be parsed is shown as it was stored rather than as a blank cell.
        const QDateTime t = DateTimeValue(v);
        return t.isValid() ? t.toString(QLatin1String(kDateTimeFormat)) : v.toString();
    }
    // Null falls through to the last line and shows as blank, which keeps "not recorded" apart
    // from False.
    if (column == kOpenDoor && !v.isNull())
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    if (index.column() == kMode) {
        // The names are read at every paint, so a new language shows without a new query.
        QStringList names;
        for (int i = 0; i < 6; ++i)
            names << lang_.resource(QLatin1String(kModeKeys[i]), QString::fromUtf8(kModeTexts[i]));
        return VerificationModeText(text(index.row(), kAttFlag), names);
    }
    return text(index.row(), index.column());
}

// ---------------------------------------------------------------- query

RecordQuery::RecordQuery(TDM& dm, const Language& lang, Prompter* prompter, QTableView* grid, QWidget* window)
    : QObject(window), dm_(dm), lang_(lang), prompter_(prompter), cxGrid3(grid), window_(window)
{
    model_ = new RecordGridModel(dm_.QryRecord, lang_, this);
    // The grid shows the records by staff number.
    cxGrid3->setModel(model_);
    cxGrid3->setProperty(kColumnNamesProperty, RecordGridModel::columnNames());
    cxGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid3->setStyleSheet(QStringLiteral("QTableView#cxGrid3 { gridline-color: silver; }"));
    cxGrid3->horizontalHeader()->setSectionsMovable(false);
    for (int c = 0; c < 14; ++c) {
        if (kColumns[c].width > 0)
            cxGrid3->setColumnWidth(c, kColumns[c].width);
    }
    // Hidden in the view only: the model still delivers the column, and the mode column reads its
    // value from there.
    cxGrid3->setColumnHidden(kAttFlag, true);
}

void RecordQuery::S_SearchClick()
{
    auto* from = window_->findChild<QDateEdit*>(QStringLiteral("E_From"));
    auto* to = window_->findChild<QDateEdit*>(QStringLiteral("E_To"));
    // Without both date fields nothing is touched, so the previous list and snapshot stay.
    if (!from || !to)
        return;
    closeRecordQuery();
    const RecordRange range = RecordQueryRange(from->date(), to->date());
    if (!dm_.openQryRecord(range.Rq1, range.Rq2)) {
        prompter_->error(window_, lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示")),
                         DatabaseFailureText(dm_, lang_, dm_.lastError()));
        return;
    }
    QSqlQueryModel& m = dm_.QryRecord;
    // The whole result, sorted once, and the export knows what was listed.
    model_->fetchAll();
    // QSqlQueryModel loads rows in blocks when the driver does not report the result's size, so
    // rowCount is the full number only after fetchAll.
    snapshot_ = RecordSnapshot{range.Rq1, range.Rq2, 0, m.rowCount()};
    // A result without a Logid column gives -1, and the loop is then skipped. Otherwise every row
    // is looked at, so their order does not matter: 7, 12, 9 gives 12.
    const int logid = m.record().indexOf(QStringLiteral("Logid"));
    for (int r = 0; r < m.rowCount() && logid >= 0; ++r)
        snapshot_.maxLogid = std::max(snapshot_.maxLogid, m.data(m.index(r, logid)).toLongLong());
    // An empty result disables an export that an earlier search had enabled.
    if (QAction* exportAction = window_->findChild<QAction*>(QStringLiteral("S_Export")))
        exportAction->setEnabled(!snapshot_.empty());
}

void RecordQuery::closeRecordQuery()
{
    // An empty query belongs to no driver (see TDM::close).
    dm_.QryRecord.setQuery(QSqlQuery());
}

}  // namespace quorvel
