#pragma once
// A grid over the rows of a query: fixed columns, each shown from a field of
// the query (found by name whenever the query runs again) or drawn by the
// grid itself, with captions the language files can replace.

#include <QAbstractTableModel>
#include <QList>
#include <QSqlQueryModel>
#include <QStringList>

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

class SqlGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // fields: the query field of each column; an empty one is a drawn column.
    SqlGridModel(QSqlQueryModel& source, QStringList captions, QStringList fields, QObject* parent = nullptr);

    // prefix + 1 .. count: the names the language files give grid columns.
    static QStringList ColumnNames(const QString& prefix, int count);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

protected:
    // False for a drawn column and for a field the query does not have.
    bool hasField(int column) const { return fields_.value(column, -1) >= 0; }
    QVariant value(int row, int column) const;

private:
    void resolveFields();

    QSqlQueryModel& source_;
    QStringList captions_;
    QStringList fieldNames_;
    QList<int> fields_;  // source column of each grid column, -1 for drawn ones
};

}  // namespace quorvel
