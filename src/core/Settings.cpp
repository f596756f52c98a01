#include "Settings.h"

#include "ProgramDir.h"

#include <QDir>
#include <QtGlobal>

#include <cerrno>
#include <QFileInfo>

namespace quorvel {

namespace {
const QString kSystem = QStringLiteral("System");
const QString kSysControl = QStringLiteral("SYSCONTROL");
const QString kExport = QStringLiteral("ExportSetting");

int readInRange(const IniFile& ini, const QString& section, const QString& key, int def, int low, int high)
{
    const int v = ini.readInteger(section, key, def);
    return (v < low || v > high) ? def : v;
}
}  // namespace

QString SettingsPath(const QString& programDir)
{
    return FileInFolder(programDir, QString::fromLatin1(kSettingsFileName));
}

QString DefaultConnectionString(const QString& programDir)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + WithTrailingSlash(programDir) + QStringLiteral("Att2003.db");
}

ProgramSettings ReadProgramSettings(const IniFile& ini, const QString& programDir)
{
    ProgramSettings s;
    TBaseSet& b = s.BaseSet;
    s.Style = ini.readString(kSystem, QStringLiteral("Style"), QStringLiteral("Blue"));
    s.Language = ini.readString(kSysControl, QStringLiteral("Language"), QStringLiteral("Chinese"));
    b.Enable1N = ini.readBool(kSystem, QStringLiteral("Enable1N"), false);
    b.ntpServer = ini.readString(kSysControl, QStringLiteral("ntpServer"), b.ntpServer);
    if (b.ntpServer.isEmpty())
        b.ntpServer = TBaseSet().ntpServer;
    b.AutoSetDeviceType = ini.readBool(kSystem, QStringLiteral("AutoSetDeviceType"), true);
    b.ReverseCardNumber = ini.readBool(kSystem, QStringLiteral("ReverseCardNumber"), false);
    s.AdminPwd = ini.readString(kSysControl, QStringLiteral("AdminPwd"));

    // A negative delay means nothing; it falls back to the default.
    s.DelayTime = ini.readInteger(kSysControl, QStringLiteral("DelayTime"), 200);
    if (s.DelayTime < 0)
        s.DelayTime = 200;
    b.AutoDisconnect = ini.readBool(kSysControl, QStringLiteral("AutoDisconnect"), false);
    b.EnableTTS = ini.readBool(kSysControl, QStringLiteral("EnableTTS"), false);
    b.AutoDelRec = ini.readBool(kSysControl, QStringLiteral("AutoDelRec"), false);
    const int com = ini.readInteger(kSysControl, QStringLiteral("COM_RespTimeout"), 2);
    b.COM_RespTimeout = static_cast<quint32>(com < 1 ? 1 : com);
    const int net = ini.readInteger(kSysControl, QStringLiteral("NET_RespTimeout"), 5);
    b.NET_RespTimeout = static_cast<quint32>(net < 1 ? 1 : (net > 20 ? 20 : net));
    // A port outside 1..65535 cannot be listened on or connected to.
    b.NETPort = readInRange(ini, kSysControl, QStringLiteral("NETPort"), 5010, 1, 65535);

    b.DeviceType = ini.readInteger(kSystem, QStringLiteral("DeviceType"), 0);
    s.AutoDownload = ini.readInteger(kSystem, QStringLiteral("AutoDownload"), 0);

    s.DBConnection = ini.readString(kSysControl, QStringLiteral("DBConnection"));
    if (s.DBConnection.isEmpty())
        s.DBConnection = DefaultConnectionString(programDir);
    return s;
}

ExportSettings ReadExportSettings(const IniFile& ini)
{
    ExportSettings e;
    e.FormatIndex = ini.readInteger(kExport, QStringLiteral("FormatIndex"), e.FormatIndex);
    e.FieldsValue = ini.readInteger(kExport, QStringLiteral("FieldsValue"), e.FieldsValue);
    e.FormatDateTime = ini.readString(kExport, QStringLiteral("FormatDateTime"), e.FormatDateTime);
    e.LengthUid = ini.readString(kExport, QStringLiteral("LengthUid"), e.LengthUid);
    e.SpaceCharIndex = ini.readInteger(kExport, QStringLiteral("SpaceCharIndex"), e.SpaceCharIndex);
    e.LengthSpace = ini.readString(kExport, QStringLiteral("LengthSpace"), e.LengthSpace);
    return e;
}

bool WriteExportSettings(IniFile& ini, const ExportSettings& e)
{
    bool ok = ini.writeInteger(kExport, QStringLiteral("FormatIndex"), e.FormatIndex);
    ok = ini.writeInteger(kExport, QStringLiteral("FieldsValue"), e.FieldsValue) && ok;
    ok = ini.writeString(kExport, QStringLiteral("FormatDateTime"), e.FormatDateTime) && ok;
    ok = ini.writeString(kExport, QStringLiteral("LengthUid"), e.LengthUid) && ok;
    ok = ini.writeInteger(kExport, QStringLiteral("SpaceCharIndex"), e.SpaceCharIndex) && ok;
    ok = ini.writeString(kExport, QStringLiteral("LengthSpace"), e.LengthSpace) && ok;
    return ok;
}

bool WriteCloseSettings(IniFile& ini, const CloseSettings& s)
{
    bool ok = ini.writeString(kSystem, QStringLiteral("LastRunTime"), s.LastRunTime);
    ok = ini.writeString(kSysControl, QStringLiteral("Language"), s.Language) && ok;
    ok = ini.writeInteger(kSystem, QStringLiteral("FormWidth"), s.FormWidth) && ok;
    ok = ini.writeInteger(kSystem, QStringLiteral("FormHeight"), s.FormHeight) && ok;
    ok = ini.writeString(kSystem, QStringLiteral("Style"), s.Style) && ok;
    return ok;
}

FolderResult PrepareFolders(const QString& programDir)
{
    const QString base = WithTrailingSlash(programDir);
    for (const char* name : {"Template", "TemplatePhoto", "Log", "AttPic"}) {
        const QString path = base + QLatin1String(name);
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        if (info.exists())
            return {false, path, QStringLiteral("a file of that name is in the way")};
        errno = 0;
        if (!QDir().mkpath(path))
            return {false, path, errno ? qt_error_string(errno) : QStringLiteral("the folder cannot be created")};
    }
    return {};
}

}  // namespace quorvel
