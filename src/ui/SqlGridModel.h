#pragma once
// A grid over the rows of a query: fixed columns, each shown from a field of
// the query (found by name whenever the query runs again) or drawn by the
// grid itself, with captions the language files can replace.
//
// The grid keeps its rows in the order of one column (ascending, rows with
// equal values in the order the database gave them); the query's result
// itself stays in the database's order. The order is made once for a whole
// result: fetchAll() reads every row of the query and then sorts it once, so
// a large result is never sorted again for each batch the query fetches.

#include <QAbstractTableModel>
#include <QList>
#include <QSqlQueryModel>
#include <QStringList>

#include <vector>

class QTableView;

namespace quorvel {

// The captions and query fields of a table of columns that have `caption`
// (UTF-8) and `field` (null for a drawn column).
template <typename Columns>
QStringList GridCaptions(const Columns& columns)
{
    QStringList captions;
    for (const auto& c : columns)
        captions << QString::fromUtf8(c.caption);
    return captions;
}

template <typename Columns>
QStringList GridFields(const Columns& columns)
{
    QStringList fields;
    for (const auto& c : columns)
        fields << (c.field ? QString::fromLatin1(c.field) : QString());
    return fields;
}

// A read-only grid of whole rows, several of them selectable, silver grid
// lines, columns that do not move; the columns named for the language files
// and given their widths (0 keeps the grid's own).
void SetUpGrid(QTableView* grid, QAbstractItemModel* model, const QStringList& columnNames, const QList<int>& widths);

// A grid's column captions, which the language files may replace through the
// model's setHeaderData.
class CaptionList {
public:
    explicit CaptionList(QStringList captions) : captions_(std::move(captions)) {}
    qsizetype size() const { return captions_.size(); }
    // The caption of a horizontal section; invalid for anything else.
    QVariant header(int section, Qt::Orientation orientation, int role) const;
    // Replaces a caption and tells the model's views; false when it is none of ours.
    bool set(QAbstractItemModel& model, int section, Qt::Orientation orientation, const QVariant& value, int role);

private:
    QStringList captions_;
};

class SqlGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // fields: the query field of each column; an empty one is a drawn column.
    // sortColumn: the column whose text orders the rows; -1 keeps the query's order.
    SqlGridModel(QSqlQueryModel& source, QStringList captions, QStringList fields, int sortColumn = -1,
                 QObject* parent = nullptr);

    // prefix + 1 .. count: the names the language files give grid columns.
    static QStringList ColumnNames(const QString& prefix, int count);

    // Reads the rest of the query's result, then shows all of it in order at once.
    void fetchAll();

    // The query's row shown at a grid row.
    int sourceRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

protected:
    // False for a drawn column and for a field the query does not have.
    bool hasField(int column) const { return fields_.value(column, -1) >= 0; }
    // The value of a grid row's field.
    QVariant value(int row, int column) const;

private:
    void resolveFields();
    void order();

    QSqlQueryModel& source_;
    CaptionList captions_;
    QStringList fieldNames_;
    QList<int> fields_;  // source column of each grid column, -1 for drawn ones
    int sortColumn_;
    std::vector<int> order_;  // the query's row of each grid row
    bool fetching_ = false;  // inside fetchAll()
    bool quiet_ = false;     // the source's signals are taken as one change
    bool reorderPending_ = false;
};

}  // namespace quorvel
