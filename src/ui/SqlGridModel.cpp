#include "SqlGridModel.h"

#include "LanguageUi.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>

namespace quorvel {

void SetUpGrid(QTableView* grid, QAbstractItemModel* model, const QStringList& columnNames, const QList<int>& widths)
{
    grid->setModel(model);
    grid->setProperty(kColumnNamesProperty, columnNames);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setStyleSheet(QStringLiteral("QTableView#%1 { gridline-color: silver; }").arg(grid->objectName()));
    grid->horizontalHeader()->setSectionsMovable(false);
    for (int c = 0; c < widths.size(); ++c) {
        if (widths[c] > 0)
            grid->setColumnWidth(c, widths[c]);
    }
}

SqlGridModel::SqlGridModel(QSqlQueryModel& source, QStringList captions, QStringList fields, QObject* parent)
    : QAbstractTableModel(parent), source_(source), captions_(std::move(captions)), fieldNames_(std::move(fields))
{
    resolveFields();
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        resolveFields();
        endResetModel();
    });
    connect(&source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(&source_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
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
    for (const QString& f : std::as_const(fieldNames_))
        fields_ << (f.isEmpty() ? -1 : rec.indexOf(f));
}

int SqlGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : source_.rowCount();
}

int SqlGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant SqlGridModel::value(int row, int column) const
{
    const int field = fields_.value(column, -1);
    return field < 0 ? QVariant() : source_.data(source_.index(row, field));
}

QVariant SqlGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SqlGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= captions_.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

}  // namespace quorvel
