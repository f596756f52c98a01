#pragma once
// The registered terminals (table FingerClient) and the terminal-list row made
// from each of them. The row is also the run-time store of a terminal: besides
// its stored columns it caches the model name and version block read from the
// terminal, its online state and its last inbound-connection time.
//
// Every outside value travels as a bound parameter.

#include "Database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// Column numbers of a row, as the commands address them.
enum TerminalColumn : int {
    ColClientNumber = 0,
    ColClientName = 1,
    ColClientID = 2,
    ColLinkmode = 3,
    ColIPaddress = 4,
    ColConnected = 5,
    ColBaudrate = 6,
    ColRecStatus = 7,
    ColFloorID = 8,
    ColModelName = 9,
    ColFirmware = 10,
    ColLastConnect = 11,
    ColDeviceType = 12,
    ColCommPWD = 13,  // plain communication password: never shown or logged
    ColCommPort = 14,
    TerminalColumnCount = 15,
};

// State images.
inline constexpr int kImageOnline = 0;
inline constexpr int kImageOffline = 1;
inline constexpr int kImageFlagged = 2;  // online with the terminal's state flag set

inline constexpr int kDefaultCommPort = 33302;
inline constexpr int kMachineTypeMark = 2011;

struct TerminalRow {
    bool Checked = true;
    int Image = kImageOffline;
    QString ClientNumber;
    QString ClientName;
    QString ClientID;
    QString Linkmode;
    QString IPaddress;
    QString Connected = QStringLiteral("0");
    QString Baudrate;
    QString RecStatus;
    QString FloorID;
    QString ModelName;
    QString Firmware;
    QString LastConnect;
    QString DeviceType;
    QString CommPWD;
    QString CommPort;

    // ClientNumber + "[" + ClientName + "]": the terminal's name in every log line.
    QString caption() const;
    QString column(int c) const;
    void setColumn(int c, const QString& text);
    // Column 5 and the image always change together.
    void markOnline(bool online);
    bool isFace() const { return DeviceType == QLatin1String("1"); }
};

// The statement of a group-tree node: 0 all terminals, 1..5 the groups
// (Floorid 0..4). Any other node gives the statement of all terminals.
QString TerminalListSql(int groupNode);

// The rows of one group in the database's order of Clientnumber, every row
// checked and offline with empty caches. commKey unscrambles CommPWD.
bool LoadTerminalRows(TDM& dm, int groupNode, quint16 commKey, QList<TerminalRow>& rows, QString* error);
// The row of one terminal number, as a fresh load gives it.
std::optional<TerminalRow> LoadTerminalRow(TDM& dm, const QString& clientNumber, quint16 commKey, QString* error);

// One more than the highest terminal number; 1 for an empty table or a value
// that cannot be read. Nothing when the query fails (error set).
std::optional<int> NextTerminalNumber(TDM& dm, QString* error);

// The address stored for a terminal number when exactly one row has it and it
// holds a "."; empty otherwise.
QString StoredNetworkAddress(TDM& dm, const QString& clientNumber);

// What the terminal dialog hands over.
struct TerminalEdit {
    QString ClientNumber;  // add mode only; identifies the row in modify mode
    QString ClientID;      // machine number, decimal
    QString ClientName;
    int RecStatus = 0;
    int FloorID = 0;
    int DeviceType = 0;    // 1: face terminal
    int LinkButton = 3;    // 0..4: the link mode buttons RB1..RB5
    int ComIndex = 0;      // RS-485: port number - 1
    QString IPaddress;     // network link
    QString FaceAddress;
    QString FacePassword;  // plain; stored scrambled
    QString FacePort;
};

// A machine number travels in 4 bytes of every frame; the database column is
// a 32-bit integer, and the dialog takes at most 8 digits. Nothing when the
// text is not such a number.
std::optional<qint64> ParseMachineNumber(const QString& text);

enum class SaveResult {
    Saved,
    Incomplete,  // a number, machine number or name is missing, or the machine number is unusable
    Duplicate,   // the machine number or terminal number is already registered
    Failed,      // the database refused (error set)
};

// Adds (adding) or updates the terminal's FingerClient row.
SaveResult SaveTerminal(TDM& dm, const TerminalEdit& edit, bool adding, quint16 commKey, QString* error);

// Whether a registered terminal has the machine number; nothing when the
// database cannot tell (error set).
std::optional<bool> MachineNumberTaken(TDM& dm, qint64 machineNumber, QString* error);
// Stores a terminal's new machine number in its own row, found by its terminal
// number. False when the database refused (error set); a terminal number no
// row has changes nothing.
bool StoreMachineNumber(TDM& dm, const QString& clientNumber, qint64 machineNumber, QString* error);
// Stores the network address of the terminals with this machine number
// (Clientid). False when the database refused (error set).
bool StoreNetworkAddress(TDM& dm, qint64 machineNumber, const QString& address, QString* error);

// Deletes each terminal with its access rights in one transaction of its own;
// their attendance records stay. Stops at the first failure (error set). The
// numbers deleted, in the order given.
QStringList DeleteTerminals(TDM& dm, const QStringList& clientNumbers, QString* error);

}  // namespace quorvel
