#pragma once
// The network commands of the terminal list's pop-up menu and the terminal
// bar: the network settings of the selected terminal (S_Setlan, TFrmNetinfo),
// its GPRS settings (Set_GPRS, TFrmGPRS), both holding the terminal for the
// dialog's life, and the LAN search with its set dialog (S_SearchDevice,
// TFrmSearchDevice and TFrmUDPSet), which opens no link and holds nothing.

#include "BatchRunner.h"
#include "CommandTable.h"
#include "LanSearch.h"
#include "NetworkCommands.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class HeldTerminal;

class NetworkSettingsCommands : public QObject {
    Q_OBJECT

public:
    explicit NetworkSettingsCommands(WindowServices& w, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Where the LAN search is bound and sends (tests use loopback addresses).
    void setLanEndpoints(const LanEndpoints& endpoints) { lanEndpoints_ = endpoints; }

public slots:
    void S_SetlanClick();
    void Set_GPRSClick();
    void S_SearchDeviceClick();

private:
    void busy();
    void showNetinfo(const BatchRow& row, const NetParamBlock& block);
    void showGprs(const BatchRow& row);

    WindowServices& w_;
    HeldTerminal* held_ = nullptr;
    LanEndpoints lanEndpoints_;
};

}  // namespace quorvel
