#pragma once
// The program settings file "RADidov.dat" in the program folder: every section
// and key the program reads, with its default and range, read in one place into
// plain values; and the writers of the few keys that change at run time.

#include "IniFile.h"

#include <QString>

namespace quorvel {

inline constexpr char kSettingsFileName[] = "RADidov.dat";

struct TBaseSet {
    bool AutoDisconnect = false;
    quint32 COM_RespTimeout = 2;  // seconds
    quint32 NET_RespTimeout = 5;  // seconds, 1..20
    bool EnableTTS = false;
    bool AutoDelRec = false;
    int NETPort = 5010;
    int PageCode = 0;  // from the language file; 0: the ANSI code page
    bool Enable1N = false;
    bool TemplatesLoaded = false;
    int DeviceType = 0;
    QString ntpServer = QStringLiteral("pool.ntp.org");
    bool AutoSetDeviceType = true;
    bool ReverseCardNumber = false;
};

struct TFontSet {
    QString FontName = QStringLiteral("宋体");
    int FontSize = 9;
    int FontCharSet = 1;
};

struct ExportSettings {
    int FormatIndex = 0;
    int FieldsValue = 45;
    QString FormatDateTime = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    QString LengthUid = QStringLiteral("0");
    int SpaceCharIndex = 0;
    QString LengthSpace = QStringLiteral("1");
};

// Everything LoadSettings reads, as plain values.
struct ProgramSettings {
    TBaseSet BaseSet;
    QString Style = QStringLiteral("Blue");
    QString Language = QStringLiteral("Chinese");
    QString AdminPwd;  // scrambled form as stored
    int DelayTime = 200;  // ms
    // The 2-byte answer of a USB terminal's drive to identify, first byte in
    // the high half; [SYSCONTROL] UsbSignature, four hexadecimal digits.
    quint16 UsbSignature = 0x5AA5;
    QString DBConnection;
    int AutoDownload = 0;
};

// The path of the settings file in a program folder.
QString SettingsPath(const QString& programDir);

// "Provider=SQLite;Data Source=" + the program folder + "Att2003.db".
QString DefaultConnectionString(const QString& programDir);

// Reads every key LoadSettings reads, with defaults and bounds applied: a value
// that is not a number, or lies outside the key's range, gives the default or is
// clamped; nothing wraps.
ProgramSettings ReadProgramSettings(const IniFile& ini, const QString& programDir);

ExportSettings ReadExportSettings(const IniFile& ini);
bool WriteExportSettings(IniFile& ini, const ExportSettings& s);

// The fields of the basic settings dialog, as typed.
struct BaseSetEdit {
    QString COM_RespTimeout;
    QString NET_RespTimeout;
    QString NETPort;
    QString ntpServer;
    bool AutoDisconnect = false;
    bool EnableTTS = false;
    bool AutoDelRec = false;
};
// The settings the fields give: an empty serial time-out is 2, else bounded to
// 1..10; an empty network time-out 5, else 1..20; an empty port, or one outside
// 1..65535, 5010.
TBaseSet ApplyBaseSetEdit(TBaseSet base, const BaseSetEdit& edit);
// [SYSCONTROL] COM_RespTimeout, NET_RespTimeout, AutoDisconnect, EnableTTS,
// NETPort, AutoDelRec and ntpServer.
bool WriteBaseSettings(IniFile& ini, const TBaseSet& b);

// The keys written when the main window closes.
struct CloseSettings {
    QString LastRunTime;  // "yyyy-MM-dd HH:mm:ss"
    QString Language;
    int FormWidth = 0;
    int FormHeight = 0;
    QString Style;
};
bool WriteCloseSettings(IniFile& ini, const CloseSettings& s);

// The folders the program keeps its files in; created when missing.
struct FolderResult {
    bool ok = true;
    QString folder;  // the first folder that could not be made
    QString reason;  // the system's error text
};
FolderResult PrepareFolders(const QString& programDir);

}  // namespace quorvel
