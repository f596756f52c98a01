/*
 * Keeps the terminals as a flat, checkable Qt list model, draws their state icons and builds texts
 * about them. Each entry pairs a row with a key from a rising counter; the index shifts when
 * entries are removed, the key does not, so longer work keeps the key and asks indexOfKey for the
 * place. Changes are made in the row first and then announced with the roles that views must
 * redraw.
 */
#include "TerminalList.h"

#include <QPainter>
#include <QPixmap>

namespace quorvel {

TerminalListModel::TerminalListModel(QObject* parent) : QAbstractListModel(parent) {}

int TerminalListModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows; an entry has no children, which is what keeps the list
    // flat.
    return parent.isValid() ? 0 : count();
}

QVariant TerminalListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TerminalRow& r = rows_[index.row()].row;
    switch (role) {
    case Qt::DisplayRole: return r.caption();
    case Qt::CheckStateRole: return r.Checked ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: return stateImage(r.Image);
    default: return {};
    }
}

bool TerminalListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= count())
        return false;
    // The value arrives as a number, and anything other than Qt::Checked, a partial check
    // included, clears the mark.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TerminalListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

int TerminalListModel::indexOfKey(quint64 key) const
{
    for (int i = 0; i < count(); ++i) {
        if (rows_[i].key == key)
            return i;
    }
    // The result for a key whose entry was removed; callers must test for it before using the
    // index.
    return -1;
}

void TerminalListModel::clear()
{
    beginResetModel();
    // The key counter is not reset, so a key held from before the clearing cannot match a new
    // entry.
    rows_.clear();
    endResetModel();
}

quint64 TerminalListModel::append(const TerminalRow& row)
{
    const int at = count();
    beginInsertRows({}, at, at);
    // The change must stand between the begin and end calls, as Qt's models require, or views lose
    // track of the rows.
    rows_.append({nextKey_++, row});
    endInsertRows();
    return rows_.last().key;
}

void TerminalListModel::removeAt(int i)
{
    if (i < 0 || i >= count())
        return;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
}

void TerminalListModel::replace(int i, const TerminalRow& row)
{
    if (i < 0 || i >= count())
        return;
    // Only the row is exchanged; the entry keeps its key, so work that holds the key still finds
    // it.
    rows_[i].row = row;
    changed(i, {Qt::DisplayRole, Qt::CheckStateRole, Qt::DecorationRole});
}

void TerminalListModel::changed(int i, const QList<int>& roles)
{
    // The index is used as given, so callers check its range first.
    const QModelIndex at = index(i);
    emit dataChanged(at, at, roles);
}

void TerminalListModel::setChecked(int i, bool checked)
{
    // An unchanged mark sends no signal, so setAllChecked redraws only the rows it really alters.
    if (i < 0 || i >= count() || rows_[i].row.Checked == checked)
        return;
    rows_[i].row.Checked = checked;
    changed(i, {Qt::CheckStateRole});
}

void TerminalListModel::setAllChecked()
{
    for (int i = 0; i < count(); ++i)
        setChecked(i, true);
}

void TerminalListModel::invertChecks()
{
    for (int i = 0; i < count(); ++i)
        setChecked(i, !rows_[i].row.Checked);
}

void TerminalListModel::markOnline(int i, bool online)
{
    if (i < 0 || i >= count())
        return;
    rows_[i].row.markOnline(online);
    changed(i, {Qt::DecorationRole});
}

void TerminalListModel::setColumn(int i, int column, const QString& text)
{
    if (i < 0 || i >= count())
        return;
    rows_[i].row.setColumn(column, text);
    // The caption and the image are both announced, whichever column was set.
    changed(i, {Qt::DisplayRole, Qt::DecorationRole});
}

int TerminalListModel::countChecked(int* lastChecked) const
{
    int n = 0;
    // Stays 0 when nothing is checked, which is also the index of the first row, so callers must
    // look at the returned count before using it.
    int last = 0;
    for (int i = 0; i < count(); ++i) {
        if (rows_[i].row.Checked) {
            ++n;
            last = i;
        }
    }
    if (lastChecked)
        *lastChecked = last;
    return n;
}

QList<int> TerminalListModel::checkedIndexes() const
{
    QList<int> out;
    for (int i = 0; i < count(); ++i) {
        if (rows_[i].row.Checked)
            out << i;
    }
    return out;
}

QIcon TerminalListModel::stateImage(int image)
{
    // A terminal drawn as a screen over a keypad; the colour of the screen tells its state.
    static QIcon made[3];
    // An image number outside 0 to 2 is drawn as offline.
    const int i = image < 0 || image > 2 ? kImageOffline : image;
    // Each icon is drawn on its first request and then reused. A QPixmap needs the running GUI
    // application, so it cannot be made earlier.
    if (made[i].isNull()) {
        QPixmap p(48, 48);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        const QColor screen = i == kImageOnline ? QColor(0x2e, 0xa0, 0x43) : i == kImageFlagged ? QColor(0xe0, 0x8a, 0x1c)
                                                                                               : QColor(0x8c, 0x8c, 0x8c);
        g.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
        g.setBrush(QColor(0xf0, 0xf0, 0xf0));
        g.drawRoundedRect(QRectF(8, 3, 32, 42), 5, 5);
        g.setBrush(screen);
        g.drawRect(QRectF(13, 8, 22, 15));
        g.setBrush(QColor(0x60, 0x60, 0x60));
        for (int row = 0; row < 3; ++row) {
            // Nine keys: the columns start at x = 14, 22 and 30, the rows at y = 27, 32.5 and 38.
            for (int col = 0; col < 3; ++col)
                g.drawEllipse(QRectF(14 + col * 8, 27 + row * 5.5, 4, 4));
        }
        // Painting must be finished before the pixmap is copied into the icon.
        g.end();
        made[i] = QIcon(p);
    }
    return made[i];
}

QString TerminalHintText(const TerminalRow& row, const Language& lang)
{
    auto res = [&lang](const char* key, const char* def) {
        return lang.resource(QLatin1String(key), QString::fromUtf8(def));
    };
    QStringList lines;
    lines << res("MachineID", "机器编号：") + row.ClientNumber;
    lines << res("MachineName", "机器名称：") + row.ClientName;
    lines << res("MachineSID", "机器序列号：") + row.ClientID;
    // A mode other than "0" to "4" adds no connection line; the rest of the hint stays the same.
    const QString& mode = row.Linkmode;
    if (mode == QLatin1String("0")) {
        lines << res("MachineFlag10", "连接方式：串口");
    } else if (mode == QLatin1String("1")) {
        lines << res("MachineFlag20", "连接方式：网络");
        lines << res("MachineFlag21", "IP地址：") + row.IPaddress;
    } else if (mode == QLatin1String("2")) {
        lines << res("MachineFlag22", "连接方式：RS485");
        // In this mode the address column holds the serial port number.
        lines << res("MachineFlag11", "串口号：") + row.IPaddress;
    } else if (mode == QLatin1String("3")) {
        lines << res("MachineFlag23", "连接方式：USB");
    } else if (mode == QLatin1String("4")) {
        lines << res("MachineFlag24", "连接方式：网络（客户端）");
    }
    // Only "0" reads as a fault; any other value, an empty one included, reads as normal.
    lines << (row.Connected == QLatin1String("0") ? res("MachineLink1", "连接状态：异常")
                                                  : res("MachineLink2", "连接状态：正常"));
    return lines.join(QStringLiteral("\r\n"));
}

QString CheckedCaptionsText(const QStringList& captions)
{
    // Starts with a line break, so the captions begin on a line of their own: A and B give
    // "\r\nA\r\nB\r\n", and an empty list gives just the one break.
    QString text = QStringLiteral("\r\n");
    for (const QString& c : captions)
        text += c + QStringLiteral("\r\n");
    return text;
}

}  // namespace quorvel
