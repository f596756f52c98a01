#pragma once
// The in-memory tables of the data module: what was read from terminals before
// it is shown or stored. Each row is a plain struct; a table model shows the
// rows with one column per field, in the field order below, named by the field.
// Every table numbers its rows in Lsh (1, 2, ... from the last clear); text
// fields keep at most their size in characters.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <variant>
#include <vector>

namespace quorvel {

template <typename Row>
struct MemField {
    using Member = std::variant<int Row::*, QString Row::*, bool Row::*>;
    const char* name;
    Member member;
    int size = 0;  // characters of a text field; 0: no limit (memo) or not text
};

struct MemUserRow {
    int Lsh = 0;
    QString Ucode;
    QString Uname;
    QString Upwd;
    QString UCardNo;
    int UAuth = 0;
    int Udept = 0;
    int Ugroup = 0;
    int Uattmode = 0;
    int UFP1 = 0;
    int UFP2 = 0;
    int lRegStatus = 0;
    int lPhotoType = 0;
    int lPhotoLen = 0;
    QString lPhotoData;
    static const QList<MemField<MemUserRow>>& fields();
};

struct MemRecordRow {
    int Lsh = 0;
    QString Ucode;
    QString Uname;
    QString Udept;
    QString Uduty;
    QString Udate;
    QString UStatusChar;
    QString UStatusText;
    int UAttFlag = 0;
    QString UAttFlagName;
    int UWorktype = 0;
    bool UOpenDoorFlag = false;
    QString Sensorid;
    QString SensorNumber;
    QString SensorName;
    static const QList<MemField<MemRecordRow>>& fields();
};

struct MemMessageRow {
    int Lsh = 0;
    QString Udept;
    QString Ucode;
    QString Uname;
    int Message_id = 0;
    QString Message_Flag;
    QString Message_SDate;
    QString Message_EDate;
    QString Message_Text;
    static const QList<MemField<MemMessageRow>>& fields();
};

struct MemAttPicRow {
    int Lsh = 0;
    QString Udept;
    QString Ucode;
    QString Uname;
    QString Utime;
    QString USecond;
    static const QList<MemField<MemAttPicRow>>& fields();
};

template <typename Row>
class MemTable : public QAbstractTableModel {
public:
    explicit MemTable(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(Row::fields().size());
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return field(rows_[static_cast<size_t>(index.row())], index.column());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
            return QString::fromLatin1(Row::fields()[section].name);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // Adds a row at the end with the next Lsh; returns its position.
    int append(Row row)
    {
        row.Lsh = nextLsh_++;
        fit(row);
        const int at = rowCount();
        beginInsertRows({}, at, at);
        rows_.push_back(std::move(row));
        endInsertRows();
        return at;
    }

    // Replaces the fields of a row; its Lsh stays.
    void update(int at, Row row)
    {
        if (at < 0 || at >= rowCount())
            return;
        Row& target = rows_[static_cast<size_t>(at)];
        row.Lsh = target.Lsh;
        fit(row);
        target = std::move(row);
        emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    }

    void remove(int at)
    {
        if (at < 0 || at >= rowCount())
            return;
        beginRemoveRows({}, at, at);
        rows_.erase(rows_.begin() + at);
        endRemoveRows();
    }

    // Empties the table, as when it is created anew.
    void clear()
    {
        beginResetModel();
        rows_.clear();
        nextLsh_ = 1;
        endResetModel();
    }

    const Row& at(int i) const { return rows_.at(static_cast<size_t>(i)); }
    const std::vector<Row>& rows() const { return rows_; }

    // The first row whose field holds the value, or -1.
    template <typename T>
    int locate(T Row::*member, const T& value) const
    {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].*member == value)
                return static_cast<int>(i);
        }
        return -1;
    }

    // The column of a field, by name without letter case; -1 when there is none.
    static int fieldIndex(const QString& name)
    {
        const auto& f = Row::fields();
        for (int i = 0; i < f.size(); ++i) {
            if (name.compare(QLatin1String(f[i].name), Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    static QVariant field(const Row& row, int column)
    {
        return std::visit([&](auto member) { return QVariant::fromValue(row.*member); },
                          Row::fields()[column].member);
    }

private:
    static void fit(Row& row)
    {
        for (const auto& f : Row::fields()) {
            if (f.size <= 0)
                continue;
            if (auto text = std::get_if<QString Row::*>(&f.member)) {
                QString& value = row.**text;
                if (value.size() > f.size)
                    value.truncate(f.size);
            }
        }
    }

    std::vector<Row> rows_;
    int nextLsh_ = 1;
};

using TMemUser = MemTable<MemUserRow>;
using TMemRecord = MemTable<MemRecordRow>;
using TMemMessage = MemTable<MemMessageRow>;
using TMemAttPic = MemTable<MemAttPicRow>;

}  // namespace quorvel
