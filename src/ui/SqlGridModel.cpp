/*
 * Shows a query's rows through order_, which maps each grid row to a source row, so sorting moves
 * indexes and leaves the query untouched. The source's signals keep the map current: a reset finds
 * the fields and sorts again, while inserted rows are appended first and sorted from a timer.
 * fetchAll() silences those handlers and wraps the whole read in one reset of its own. Cell values
 * are read through value(), which translates the row by sourceRow() and the column by fields_.
 */
#include "SqlGridModel.h"

#include "LanguageUi.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace quorvel {

void SetUpGrid(QTableView* grid, QAbstractItemModel* model, const QStringList& columnNames, const QList<int>& widths)
{
    // The model comes first, because the header has sections to size only once the model supplies
    // columns.
    grid->setModel(model);
    grid->setProperty(kColumnNamesProperty, columnNames);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The style rule selects the grid by its object name, so the name has to be set before this
    // call.
    grid->setStyleSheet(QStringLiteral("QTableView#%1 { gridline-color: silver; }").arg(grid->objectName()));
    grid->horizontalHeader()->setSectionsMovable(false);
    for (int c = 0; c < widths.size(); ++c) {
        if (widths[c] > 0)
            grid->setColumnWidth(c, widths[c]);
    }
}

SqlGridModel::SqlGridModel(QSqlQueryModel& source, QStringList captions, QStringList fields, int sortColumn,
                           QObject* parent)
    : QAbstractTableModel(parent),
      source_(source),
      captions_(std::move(captions)),
      fieldNames_(std::move(fields)),
      sortColumn_(sortColumn)
{
    resolveFields();
    order();
    // The query fetches its first rows inside its own reset; the grid orders
    // them when the reset ends.
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (quiet_)
            return;
        // From here until the reset ends the insert handlers do nothing; order() counts the rows
        // fetched in between from the source itself.
        quiet_ = true;
        beginResetModel();
    });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        // Ends only a reset that the handler above began. During fetchAll() the reset belongs to
        // that method, and ending it here as well would unbalance the begin and end calls.
        if (!quiet_ || fetching_)
            return;
        resolveFields();
        order();
        quiet_ = false;
        endResetModel();
    });
    // Rows the query fetched on its own come at the end at once and are put
    // in order when the fetching is over; fetchAll() orders them only once.
    connect(&source_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
        if (quiet_)
            return;
        // The new rows go after those already mapped: with 256 rows shown, a batch of source rows
        // 256 to 511 is announced as grid rows 256 to 256 + 511 - 256 = 511.
        const int at = static_cast<int>(order_.size());
        beginInsertRows({}, at, at + last - first);
    });
    connect(&source_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (quiet_)
            return;
        for (int r = first; r <= last; ++r)
            order_.push_back(r);
        endInsertRows();
        if (sortColumn_ < 0 || reorderPending_)
            return;
        // One timer serves every batch that arrives before the event loop runs again. The flag is
        // cleared before sorting so that later rows can ask for a new sort.
        reorderPending_ = true;
        QTimer::singleShot(0, this, [this] {
            reorderPending_ = false;
            beginResetModel();
            order();
            endResetModel();
        });
    });
}

QStringList SqlGridModel::ColumnNames(const QString& prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << prefix + QString::number(i);
    return names;
}

void SqlGridModel::resolveFields()
{
    fields_.clear();
    const QSqlRecord rec = source_.record();
    // indexOf() also gives -1 for a name the query lacks, so such a column is treated like a drawn
    // one. The indexes hold only for the current query, hence the new lookup at each reset.
    for (const QString& f : std::as_const(fieldNames_))
        fields_ << (f.isEmpty() ? -1 : rec.indexOf(f));
}

void SqlGridModel::order()
{
    const int n = source_.rowCount();
    order_.resize(static_cast<size_t>(n));
    // Starts from the database's order, which is the final one when there is no sort field and
    // which the stable sort keeps among equal keys.
    std::iota(order_.begin(), order_.end(), 0);
    const int field = sortColumn_ >= 0 ? fields_.value(sortColumn_, -1) : -1;
    if (field < 0)
        return;
    // Each row's text read once, then compared as text, as the grid shows it.
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        keys[static_cast<size_t>(r)] = source_.data(source_.index(r, field)).toString();
    // Keys are looked up by source row, not by position: the texts b, a, a give order_ 1, 2, 0. As
    // text, "10" comes before "9".
    std::stable_sort(order_.begin(), order_.end(), [&keys](int a, int b) {
        return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
    });
}

void SqlGridModel::fetchAll()
{
    if (!source_.canFetchMore())
        return;
    beginResetModel();
    // Both flags are set after the reset has begun and cleared before it ends, so the views see
    // one change however many batches are read.
    quiet_ = fetching_ = true;
    while (source_.canFetchMore())
        source_.fetchMore();
    quiet_ = fetching_ = false;
    order();
    endResetModel();
}

int SqlGridModel::sourceRow(int row) const
{
    // A row outside the map gives -1, which value() turns into an invalid QVariant.
    return row >= 0 && row < static_cast<int>(order_.size()) ? order_[static_cast<size_t>(row)] : -1;
}

int SqlGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int SqlGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant SqlGridModel::value(int row, int column) const
{
    const int field = fields_.value(column, -1);
    const int at = sourceRow(row);
    return field < 0 || at < 0 ? QVariant() : source_.data(source_.index(at, field));
}

QVariant SqlGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections without a caption, such as the row numbers at the side, fall back to the base
    // class.
    const QVariant caption = captions_.header(section, orientation, role);
    return caption.isValid() ? caption : QAbstractTableModel::headerData(section, orientation, role);
}

bool SqlGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    return captions_.set(*this, section, orientation, value, role);
}

QVariant CaptionList::header(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return {};
}

bool CaptionList::set(QAbstractItemModel& model, int section, Qt::Orientation orientation, const QVariant& value,
                      int role)
{
    // EditRole is accepted because it is the default role of setHeaderData(), although header()
    // answers only DisplayRole.
    if (orientation != Qt::Horizontal || section < 0 || section >= captions_.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    captions_[section] = value.toString();
    emit model.headerDataChanged(orientation, section, section);
    return true;
}

}  // namespace quorvel
