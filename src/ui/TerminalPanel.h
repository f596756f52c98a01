#pragma once
// The terminal list cxListView1 with its group tree cxTreeView2 and pop-up
// menu: loading the rows, the group filter, checking all or inverting, the
// hint, the double click, which pop-up commands a selection enables, and the
// rows of terminals that connect in to the inbound server.

#include "CommandTable.h"
#include "WindowServices.h"

#include <QDateTime>
#include <QObject>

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

    int selectedRow() const;
    void selectRow(int index);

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
    void inboundOnline(qint64 machineNumber, const QString& address, const QDateTime& at);
    void inboundOffline(qint64 machineNumber, const QDateTime& at);

    WindowServices& w_;
    TerminalListModel& rows_;
    QListView* cxListView1;
    QTreeWidget* cxTreeView2;
    QMenu* dxPopupMenu1;
    Server& server_;
    bool knownTerminalsPending_ = false;
};

}  // namespace quorvel
