/*
 * Keeps the terminal list, its group tree and its pop-up menu in step with the database and with
 * the inbound server. A tree click or LoadTerminalList leads to fillTerminalList, which refills
 * the shared row model; the model's change signals then schedule one fresh reading of the known
 * terminals, which goes to the server. In the other direction, the server's queued signals update
 * the rows on the GUI thread. For terminals that connect in, the server's connection decides the
 * online mark, so markRow asks the server and ignores what its caller reports.
 */
#include "TerminalPanel.h"

#include "DateTimeText.h"
#include "InboundServer.h"

#include <QAction>
#include <QEventLoop>
#include <QListView>
#include <QMenu>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace quorvel {

TerminalPanel::TerminalPanel(WindowServices& w, TerminalListModel& rows, QListView* list, QTreeWidget* tree,
                             QMenu* popup, Server& server, QObject* parent)
    : QObject(parent), w_(w), rows_(rows), cxListView1(list), cxTreeView2(tree), dxPopupMenu1(popup), server_(server)
{
    connect(dxPopupMenu1, &QMenu::aboutToShow, this, &TerminalPanel::dxPopupMenu1Popup);
    // The position comes in viewport coordinates, so the viewport, not the list widget, maps it to
    // the screen.
    connect(cxListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu1->popup(cxListView1->viewport()->mapToGlobal(pos)); });
    connect(cxListView1, &QAbstractItemView::clicked, this, &TerminalPanel::cxListView1Click);
    connect(cxListView1, &QAbstractItemView::doubleClicked, this, &TerminalPanel::cxListView1DblClick);
    // Only the left button reloads; any button selects the node under it.
    connect(cxTreeView2, &QAbstractItemView::clicked, this, &TerminalPanel::cxTreeView2Click);

    // Rows of terminals that connect in change on the GUI thread.
    connect(&server_, &Server::terminalOnline, this, &TerminalPanel::inboundOnline, Qt::QueuedConnection);
    connect(&server_, &Server::terminalOffline, this, &TerminalPanel::inboundOffline, Qt::QueuedConnection);
    // A claim of number 5 by machine 17, which had 3, logs the bracketed time followed directly by
    // "17: 3 -> 5". Passing both texts in one arg call keeps a "%" inside the first from being
    // taken as a placeholder for the second.
    connect(&server_, &Server::numberClaimed, this,
            [this](qint64 machine, const QString& was, const QString& now, const QDateTime& at) {
                w_.appendLog(QStringLiteral("[%1]").arg(at.toString(QString::fromLatin1(kDateTimeFormat)))
                             + QStringLiteral("%1: %2 -> %3").arg(machine).arg(was, now));
            },
            Qt::QueuedConnection);
    // Each kind of model change asks for a new reading; the reloads of fillTerminalList raise many
    // of these signals, and refreshKnownTerminals merges them.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] { refreshKnownTerminals(); });
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, [this] { refreshKnownTerminals(); });
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this, [this] { refreshKnownTerminals(); });
    connect(&rows_, &QAbstractItemModel::dataChanged, this, [this] { refreshKnownTerminals(); });
}

void TerminalPanel::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_All"), [this] { S_AllClick(); });
    table.add(QStringLiteral("S_Other"), [this] { S_OtherClick(); });
}

void TerminalPanel::fillTerminalList(int groupNode)
{
    // The hint described a row that is now gone, so it is emptied along with the rows.
    rows_.clear();
    cxListView1->setToolTip(QString());
    QList<TerminalRow> rows;
    QString error;
    const bool ok = LoadTerminalRows(w_.dm(), groupNode, w_.commPasswordKey(), rows, &error);
    listRead_ = ok;
    // The rows read before a failure stay listed.
    for (const TerminalRow& r : std::as_const(rows))
        rows_.append(r);
    // Terminals connected in stay online through a reload of the list.
    for (int i = 0; i < rows_.count(); ++i) {
        // The false passed on has no effect: for such a row markRow takes the state from the
        // server. Other rows are skipped and keep the state they were loaded with.
        if (inboundMachine(i))
            markRow(i, false);
    }
    // Shown last, so the rows that were read are already in the list while the box is open.
    if (!ok)
        w_.prompter().error(w_.window(), w_.infoCaption(), DatabaseFailureText(w_.dm(), w_.language(), error));
}

void TerminalPanel::LoadTerminalList()
{
    fillTerminalList(0);
}

void TerminalPanel::cxTreeView2Click()
{
    // The current node need not be selected; a click that leaves it unselected loads nothing.
    QTreeWidgetItem* node = cxTreeView2->currentItem();
    if (!node || !node->isSelected())
        return;
    // Absolute index: the root is 0, its children 1..5.
    const int index = node->parent() ? node->parent()->indexOfChild(node) + 1 : 0;
    // The third child of the root, for instance, has child index 2 and loads group 3.
    fillTerminalList(index);
}

int TerminalPanel::selectedRow() const
{
    const QModelIndexList selected = cxListView1->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TerminalPanel::selectRow(int index)
{
    // An index outside the list, such as the -1 that selectedRow returns for no selection, clears
    // the selection.
    if (index < 0 || index >= rows_.count()) {
        cxListView1->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = rows_.index(index);
    cxListView1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
}

void TerminalPanel::S_AllClick()
{
    rows_.setAllChecked();
}

void TerminalPanel::S_OtherClick()
{
    rows_.invertChecks();
}

void TerminalPanel::cxListView1Click()
{
    const int i = selectedRow();
    // Rebuilt only here; the hint then shows whenever the mouse rests on the list.
    cxListView1->setToolTip(i < 0 ? QString() : TerminalHintText(rows_.row(i), w_.language()));
}

void TerminalPanel::cxListView1DblClick()
{
    // The double click is a shortcut for the door command and obeys its visibility. It does
    // nothing on families 0 and 1 or without a selected row.
    QAction* door = w_.action(QStringLiteral("S_OpenDoor"));
    const int family = w_.programSettings().BaseSet.DeviceType;
    if (selectedRow() < 0 || !door->isVisible() || family == 0 || family == 1)
        return;
    door->trigger();  // does nothing while the command is disabled
}

void TerminalPanel::dxPopupMenu1Popup()
{
    // Set anew each time the menu is about to show, so a selection change in between needs no
    // handling. Each name must belong to an existing action, as the result is used directly.
    const bool selected = selectedRow() >= 0;
    for (const char* name : {"S_Setlan", "S_UnitInfo", "S_OpenDoor", "S_Message", "S_ClearMG", "S_AttPic",
                             "S_DownLoadLog", "S_ListLog", "S_MachineNumber", "Set_GPRS"})
        w_.action(QLatin1String(name))->setEnabled(selected);
}

// Reads the whole table, not just the rows listed for the chosen group. Both columns are read as
// trimmed text, and a record where either is not a number is skipped. If an id occurs twice, the
// later record wins; a closed database or a failed query gives an empty result.
QHash<qint64, qint32> TerminalPanel::knownTerminals()
{
    QHash<qint64, qint32> known;
    TDM& dm = w_.dm();
    if (!dm.isOpen())
        return known;
    QSqlQuery q = dm.query();
    if (q.exec(QStringLiteral("Select ClientID, Clientnumber from FingerClient"))) {
        while (q.next()) {
            bool okId = false;
            bool okNumber = false;
            const qint64 id = q.value(0).toString().trimmed().toLongLong(&okId);
            const qint32 number = q.value(1).toString().trimmed().toInt(&okNumber);
            if (okId && okNumber)
                known.insert(id, number);
        }
    }
    return known;
}

void TerminalPanel::refreshKnownTerminals()
{
    // Coalesced: one reading of the table however many rows changed at once.
    if (knownTerminalsPending_)
        return;
    knownTerminalsPending_ = true;
    // The zero timer fires once control is back in the event loop, when a loop that appends rows
    // has finished. The flag is cleared before the reading, so a change from then on schedules
    // another. With the database closed, the server keeps the set it was last given.
    QTimer::singleShot(0, this, [this] {
        knownTerminalsPending_ = false;
        if (w_.dm().isOpen())
            server_.setKnownTerminals(knownTerminals());
    });
}

std::optional<qint64> TerminalPanel::inboundMachine(int i) const
{
    const TerminalRow& row = rows_.row(i);
    bool ok = false;
    const qint64 id = row.ClientID.trimmed().toLongLong(&ok);
    if (!ok || row.isFace() || row.Linkmode.trimmed() != QLatin1String("4"))
        return std::nullopt;
    return id;
}

void TerminalPanel::markRow(int i, bool online)
{
    // Row indexes can be stale: TerminalListModel::indexOfKey gives -1 for a removed row, and that
    // is dropped here.
    if (i < 0 || i >= rows_.count())
        return;
    // A terminal that connects in is online while its connection is: a
    // command that failed on it says nothing about that.
    if (const std::optional<qint64> id = inboundMachine(i))
        online = server_.connectionOf(*id) != nullptr;
    rows_.markOnline(i, online);
}

void TerminalPanel::waitForInboundTerminals(int ms)
{
    // The numbers are copied first, because the event loop below lets the list change during the
    // wait.
    QList<qint64> waiting;
    for (int i = 0; i < rows_.count(); ++i) {
        if (!rows_.row(i).Checked)
            continue;
        if (const std::optional<qint64> id = inboundMachine(i))
            waiting << *id;
    }
    const auto allIn = [this, &waiting] {
        return std::all_of(waiting.cbegin(), waiting.cend(),
                           [this](qint64 id) { return server_.connectionOf(id) != nullptr; });
    };
    // The signal is connected before the first allIn() check. A terminal that comes online between
    // the check and exec() is therefore not missed: its queued call is delivered once the loop
    // runs. The loop object is also the context of the connection and of the timer, so neither can
    // call the lambda or quit after this method returns.
    QEventLoop wait;
    connect(
        &server_, &Server::terminalOnline, &wait,
        [&] {
            if (allIn())
                wait.quit();
        },
        Qt::QueuedConnection);
    // Returns at once when there is nothing to wait for, without running a nested event loop.
    if (waiting.isEmpty() || allIn())
        return;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

void TerminalPanel::inboundOnline(qint64 machineNumber, const QString& address, const QDateTime& at)
{
    // The search goes on after a match, so all rows sharing the machine number are updated.
    for (int i = 0; i < rows_.count(); ++i) {
        if (rows_.row(i).ClientID.trimmed().toLongLong() != machineNumber)
            continue;
        rows_.markOnline(i, true);
        rows_.setColumn(i, 4, address);
        rows_.setColumn(i, 11, at.toString(QString::fromLatin1(kDateTimeFormat)));
    }
}

void TerminalPanel::inboundOffline(qint64 machineNumber, const QDateTime& at)
{
    for (int i = 0; i < rows_.count(); ++i) {
        if (rows_.row(i).ClientID.trimmed().toLongLong() != machineNumber)
            continue;
        // Only the mark and the time in column 11 change; the address that inboundOnline put in
        // column 4 stays.
        rows_.markOnline(i, false);
        rows_.setColumn(i, 11, at.toString(QString::fromLatin1(kDateTimeFormat)));
    }
}

}  // namespace quorvel
