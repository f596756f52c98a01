#pragma once
// What the terminal parameters dialog shows when it opens, and what it keeps:
// the parameters read from the first checked frame terminal (on the operation
// thread), or, when that terminal cannot be reached or read, the values last
// sent, from section XJParam of "MachineInfo.dat". No widgets here.

#include "BatchRunner.h"
#include "IniFile.h"
#include "ParameterCommands.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

inline constexpr char kParamSection[] = "XJParam";

// What one terminal gave, step by step; `ok` only when every read step passed.
struct TerminalParamsRead {
    bool ok = false;
    qint32 clientNumber = 0;
    QByteArray version;   // 18-byte version block
    QByteArray advanced;  // 15-byte in-memory advanced block
    std::optional<QString> managePassword;
    std::optional<std::pair<QString, QString>> cards;  // add card, delete card
    std::optional<ExtendedInfo> vendor;                // read with 0x7A
    bool vendorCleared = false;                        // the family shows no texts
    std::optional<QByteArray> restart;                 // 9 bytes, its first time valid
};

// Reads the row's terminal for the dialog, with the family of the window
// (env.deviceFamily). A failure writes the Msg42 line and marks the row
// offline; the link is closed either way.
TerminalParamsRead ReadTerminalParams(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row,
                                      const BatchEnv& env, int codePage);

// The values read, over those the dialog holds (a clock adjustment or a
// restart time the terminal does not give keeps its value). Of a read that
// failed only the card numbers it got are taken.
void FillFromTerminal(TerminalParamValues& v, const TerminalParamsRead& r, int family);
// The stored values (defaults for missing keys), with no management password
// and, on the families with a verification mode, 249 for it.
void FillFromStored(TerminalParamValues& v, const IniFile& ini, int family);
// Writes every key of XJParam, in one replacement of the file.
bool SaveTerminalParams(IniFile& ini, const TerminalParamValues& v);

// Three copies of (hour, minute, second).
QByteArray RestartBlockOf(int hour, int minute, int second);

}  // namespace quorvel
