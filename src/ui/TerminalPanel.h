#pragma once
// The terminal list cxListView1 with its group tree cxTreeView2 and pop-up
// menu: loading the rows, the group filter, checking all or inverting, the
// hint, the double click, which pop-up commands a selection enables, and the
// rows of terminals that connect in to the inbound server.

#include "CommandTable.h"
#include "WindowServices.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <optional>

class QListView;
class QMenu;
class QTreeWidget;

namespace quorvel {

class Server;

class TerminalPanel : public QObject {
    Q_OBJECT

public:
    TerminalPanel(WindowServices& w, TerminalListModel& rows, QListView* cxListView1, QTreeWidget* cxTreeView2,
                  QMenu* dxPopupMenu1, Server& server, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // False when the last reading of the list failed (its rows may be missing).
    bool listRead() const { return listRead_; }

    int selectedRow() const;
    void selectRow(int index);

    // The terminals of the table: machine number -> ClientNumber, for the inbound server.
    QHash<qint64, qint32> knownTerminals();
    // Marks row i; the row of a terminal that connects in follows its connection instead.
    void markRow(int i, bool online);
    // Waits at most ms for the checked terminals that connect in and have not identified yet.
    void waitForInboundTerminals(int ms);

public slots:
    void LoadTerminalList();
    void cxTreeView2Click();
    void cxListView1Click();
    void cxListView1DblClick();
    void dxPopupMenu1Popup();
    void S_AllClick();
    void S_OtherClick();

private:
    void fillTerminalList(int groupNode);
    void refreshKnownTerminals();
    // The machine number of row i when its terminal connects in (a frame terminal of link mode 4).
    std::optional<qint64> inboundMachine(int i) const;
    void inboundOnline(qint64 machineNumber, const QString& address, const QDateTime& at);
    void inboundOffline(qint64 machineNumber, const QDateTime& at);

    WindowServices& w_;
    TerminalListModel& rows_;
    QListView* cxListView1;
    QTreeWidget* cxTreeView2;
    QMenu* dxPopupMenu1;
    Server& server_;
    bool knownTerminalsPending_ = false;
    bool listRead_ = true;
};

}  // namespace quorvel
