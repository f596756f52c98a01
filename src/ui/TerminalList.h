#pragma once
// The terminal list of the main window: one typed row per registered terminal
// behind a list model, shown as icons with check boxes. Every row carries a
// key of its own, so that reports from the operation thread find their row
// even after rows were added, removed or reloaded meanwhile.

#include "Language.h"
#include "TerminalRegistry.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QList>

namespace quorvel {

class TerminalListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TerminalListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const TerminalRow& row(int i) const { return rows_[i].row; }
    quint64 keyAt(int i) const { return rows_[i].key; }
    // -1 when no row has the key (it was removed or the list reloaded).
    int indexOfKey(quint64 key) const;

    void clear();
    // Appends the row under a fresh key, which it returns.
    quint64 append(const TerminalRow& row);
    void removeAt(int i);
    // Replaces a row's content; its key stays.
    void replace(int i, const TerminalRow& row);

    void setChecked(int i, bool checked);
    void setAllChecked();
    void invertChecks();
    void markOnline(int i, bool online);
    void setColumn(int i, int column, const QString& text);

    // The number of checked rows; lastChecked gets the highest checked index (0 for none).
    int countChecked(int* lastChecked) const;
    QList<int> checkedIndexes() const;

    // 48 x 48 pictures of the state images: online, offline, online with the state flag.
    static QIcon stateImage(int image);

private:
    struct Entry {
        quint64 key = 0;
        TerminalRow row;
    };
    void changed(int i, const QList<int>& roles);

    QList<Entry> rows_;
    quint64 nextKey_ = 1;
};

// The list's hint for one row: number, name, machine number, link mode (with
// its address or port) and link state, one per line, joined by CR LF. The
// communication password is never part of it.
QString TerminalHintText(const TerminalRow& row, const Language& lang);

// "\r\n" followed by each caption and "\r\n": the terminal lines of a confirmation.
QString CheckedCaptionsText(const QStringList& captions);

}  // namespace quorvel
