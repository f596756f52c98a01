#pragma once
// The operating parameters of a frame terminal and the commands that carry
// them: basic parameters (0x31; read back with the version block of 0x30),
// advanced parameters (0x32/0x33), the restart time (0x14/0x15), the
// management password of one model line and the two management cards of
// another (0x1C/0x1D), the three manufacturer texts (0x7A/0x7B), and
// SetTerminalParams, which sends the values of the parameters dialog to the
// terminal being served. A parameter byte 0xFF means "not given".

#include "CommLog.h"
#include "Commands.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The manufacturer name, address and tax number of a terminal.
struct ExtendedInfo {
    QString VendorName;
    QString VendorAddress;
    QString VendorTaxNumber;
    bool operator==(const ExtendedInfo&) const = default;
};

inline constexpr qsizetype kBasicParamsSize = 8;
inline constexpr qsizetype kBasicParamsOffset = 10;  // in the version block
inline constexpr qsizetype kAdvancedBlockSize = 15;
inline constexpr qsizetype kRestartBlockSize = 9;
inline constexpr qsizetype kExtendedInfoSize = 165;
inline constexpr qsizetype kExtendedRequestSize = 320;
inline constexpr quint8 kNotGiven = 0xFF;

// The in-memory advanced block keeps the two meanings of wire byte 12 apart.
enum AdvancedByte : int {
    AdvPrecision = 0,
    AdvWiegandHead = 1,
    AdvWiegandMode = 2,
    AdvWorkCode = 3,
    AdvRealTime = 4,
    AdvUpdateTemplates = 5,
    AdvRing = 6,
    AdvLockDelay = 7,
    AdvRecordAlarm = 8,  // 3 bytes, big-endian
    AdvRepeatInterval = 11,
    AdvVerifyMode = 12,
    AdvDoorSensorDelay = 13,
    AdvClockAdjust = 14,
};

// Families whose terminals take the verification-mode byte in wire byte 12
// (and a restart time, except family 6); the others take the door-sensor delay there.
bool VerifyModeFamily(int family);

// The clock adjustment on the wire: 0..60 as is, -1..-60 as 0x80 + the
// magnitude, nothing as FF. Values past ±60 are held to it.
quint8 ClockAdjustByte(std::optional<int> minutes);
// Back from the wire: nothing for 0x3D..0x80 and 0xBD..0xFF (the field keeps its value).
std::optional<int> ClockAdjustFromByte(quint8 b);

// The values of the parameters dialog, as plain values. An empty numeric field
// is nothing; a list without a selection is -1.
struct TerminalParamValues {
    QString managePassword;                // E_pass: decimal digits, empty for none
    std::optional<int> sleepTime;          // E_Sleep, minutes
    std::optional<int> volume;             // E_vol
    int language = 0;                      // E_language (stored, never sent)
    int dateFormat = 0;                    // E_DTFormat
    int timeFormat = 0;                    // E_TTFormat
    int precision = 1;                     // E_ver
    std::optional<int> recordAlarm;        // E_Record
    std::optional<int> repeatInterval;     // E_Space, minutes
    int updateTemplates = 0;               // E_Update
    int workCode = 0;                      // E_Workcode
    int realTime = 0;                      // E_RealTime
    int ring = 0;                          // E_Ring
    int wiegandMode = 0;                   // E_Wiegand
    std::optional<int> wiegandHead;        // E_wghead
    std::optional<int> lockDelay;          // E_Locktime, seconds
    std::optional<int> doorSensorDelay;    // EdtMagnetic
    std::optional<int> verifyMode;         // L_bdfs2
    std::optional<int> clockAdjust;        // SETime, minutes
    QString addCard;                       // Edit1
    QString deleteCard;                    // Edit2
    ExtendedInfo vendor;                   // Edit3..Edit5
    // The manufacturer texts go to a terminal only when the operator edited
    // them or they were read from that very terminal (its terminal number), so
    // that no terminal gets another one's texts, or empty ones, in their place.
    bool vendorEdited = false;
    std::optional<qint32> vendorReadFrom;
    QByteArray restartTime = QByteArray(kRestartBlockSize, 0);  // three (hour, minute, second) triples
    int codePage = 0;  // the language's code page for the manufacturer texts

    bool operator==(const TerminalParamValues&) const = default;
};

// The 8 basic bytes and the 15-byte in-memory advanced block of the values.
// Nothing when the management password cannot be packed.
std::optional<QByteArray> BasicParamsOf(const TerminalParamValues& v);
QByteArray AdvancedBlockOf(const TerminalParamValues& v, int family);

// 0x31 with version block bytes 10..17 and FF FF. No log line.
bool SetBasicParams(CommandSession& s, const QString& caption, const QByteArray& versionBlock, qint64 machineSid);
// 0x32 into the in-memory block (a reported verification mode of 0 reads as
// 0xFC). Logs Msg46 on failure.
bool GetAdvancedParams(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid);
// 0x33 from the in-memory block; wire byte 12 is the verification mode on the
// families that take it, the door-sensor delay on the others. No log line.
bool SetAdvancedParams(CommandSession& s, const QString& caption, const QByteArray& block, qint64 machineSid,
                       int family);
// 0x14 / 0x15: the restart-time block of 9 bytes. No log line.
bool ReadParamsCmd(CommandSession& s, QByteArray& block, const QString& caption, qint64 machineSid);
bool WriteParamsCmd(CommandSession& s, const QByteArray& block, const QString& caption, qint64 machineSid);
// 0x1C / 0x1D with the packed management password (device family 8).
// GetManagePassword logs Msg165 on failure; SetManagePassword logs Msg170 or
// Msg171 and refuses a text that cannot be packed without sending.
bool GetManagePassword(CommandSession& s, const QString& caption, QString& text, qint64 machineSid);
bool SetManagePassword(CommandSession& s, const QString& caption, const QString& text, qint64 machineSid);
// 0x1C / 0x1D with the add-card and delete-card numbers (device family 9);
// the reply status is not tested. A text that is neither empty nor a whole
// number of 32 bits is refused without sending. Logs as the password pair.
bool GetCardNumbers(CommandSession& s, const QString& caption, QString& addCard, QString& deleteCard,
                    qint64 machineSid);
bool SetCardNumbers(CommandSession& s, const QString& caption, const QString& addCard, const QString& deleteCard,
                    qint64 machineSid);
// The data of 0x1D for two card texts; nothing for a text that does not fit.
std::optional<QByteArray> CardNumbersData(const QString& addCard, const QString& deleteCard);
// 0x7A / 0x7B: the manufacturer texts, the first two as UTF-16 big-endian and
// the tax number as bytes, converted with the code page. Writing cuts the
// texts to 25, 50 and 15 bytes of that code page, never inside a character.
// The read writes no log line; the write logs Msg170 or Msg171.
bool ReadExtParamsCmd(CommandSession& s, const QString& caption, ExtendedInfo& info, qint64 machineSid,
                      int codePage = 0);
bool WriteExtParamsCmd(CommandSession& s, const ExtendedInfo& info, const QString& caption, qint64 machineSid,
                       int codePage = 0);
QByteArray ExtendedInfoData(const ExtendedInfo& info, int codePage);

// Sends the dialog's values to the terminal being served (CurMachine holds its
// model, firmware version and terminal number), choosing the commands by the
// device family and the model, and stops at the first failure with its log
// line. After the last command `stored` keeps the values, then the success
// line is written.
bool SetTerminalParams(CommandSession& s, const TerminalParamValues& values, int family, const QString& caption,
                       qint64 machineSid, const std::function<void()>& stored = {});

// Hides the management password (and the management cards, which share the
// command codes) from the exchange log: 0x30 replies, 0x31 requests, 0x1C
// replies and 0x1D requests.
void RegisterParameterMasks(PasswordMasks& masks);

}  // namespace quorvel
