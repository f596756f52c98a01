/*
 * Moves settings between the ini file and plain structs, and creates the working folders. Reading
 * replaces many unusable values by a default or the nearest limit, so callers get a filled struct
 * and no error. Edits from the settings form pass through ApplyBaseSetEdit, which turns texts into
 * bounded values, before WriteBaseSettings stores them. The write functions try every key and
 * report whether all of them succeeded.
 */
#include "Settings.h"

#include "ProgramDir.h"

#include <QDir>
#include <QtGlobal>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace quorvel {

namespace {
const QString kSystem = QStringLiteral("System");
const QString kSysControl = QStringLiteral("SYSCONTROL");
const QString kExport = QStringLiteral("ExportSetting");

// An out-of-range value gives the default, not the nearest limit: with 1..65535 and default 5010,
// a stored 70000 reads as 5010.
int readInRange(const IniFile& ini, const QString& section, const QString& key, int def, int low, int high)
{
    const int v = ini.readInteger(section, key, def);
    return (v < low || v > high) ? def : v;
}

// Exactly four hexadecimal digits; anything else gives the default.
quint16 readHex16(const IniFile& ini, const QString& section, const QString& key, quint16 def)
{
    // A missing key takes the default through the length test below, as an empty text does not
    // have four characters.
    const QString t = ini.readString(section, key).trimmed();
    if (t.size() != 4)
        return def;
    quint16 v = 0;
    for (const QChar c : t) {
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0)
            return def;
        // "1A2B" runs through 1, 26, 418 and 6699. Four digits reach at most 65535, so the value
        // cannot overflow.
        v = static_cast<quint16>(v * 16 + digit);
    }
    return v;
}
}  // namespace

QString SettingsPath(const QString& programDir)
{
    return FileInFolder(programDir, QString::fromLatin1(kSettingsFileName));
}

// The database lies in the program folder; ReadProgramSettings uses this when no connection is
// stored.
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
    // A key that is present but empty would leave no server name, so the default of a fresh
    // TBaseSet is put back.
    if (b.ntpServer.isEmpty())
        b.ntpServer = TBaseSet().ntpServer;
    b.AutoSetDeviceType = ini.readBool(kSystem, QStringLiteral("AutoSetDeviceType"), true);
    b.ReverseCardNumber = ini.readBool(kSystem, QStringLiteral("ReverseCardNumber"), false);
    s.AdminPwd = ini.readString(kSysControl, QStringLiteral("AdminPwd"));

    // A negative delay means nothing; it falls back to the default.
    s.DelayTime = ini.readInteger(kSysControl, QStringLiteral("DelayTime"), 200);
    if (s.DelayTime < 0)
        s.DelayTime = 200;
    // The default is the value the struct was created with, so it is defined in one place.
    s.UsbSignature = readHex16(ini, kSysControl, QStringLiteral("UsbSignature"), s.UsbSignature);
    b.AutoDisconnect = ini.readBool(kSysControl, QStringLiteral("AutoDisconnect"), false);
    b.EnableTTS = ini.readBool(kSysControl, QStringLiteral("EnableTTS"), false);
    b.AutoDelRec = ini.readBool(kSysControl, QStringLiteral("AutoDelRec"), false);
    const int com = ini.readInteger(kSysControl, QStringLiteral("COM_RespTimeout"), 2);
    // Raised to at least 1 before the cast, since a negative number would turn into a huge
    // unsigned timeout.
    b.COM_RespTimeout = static_cast<quint32>(com < 1 ? 1 : com);
    const int net = ini.readInteger(kSysControl, QStringLiteral("NET_RespTimeout"), 5);
    // Held within 1..20: a stored 0 gives 1 and a stored 60 gives 20.
    b.NET_RespTimeout = static_cast<quint32>(net < 1 ? 1 : (net > 20 ? 20 : net));
    // A port outside 1..65535 cannot be listened on or connected to.
    b.NETPort = readInRange(ini, kSysControl, QStringLiteral("NETPort"), 5010, 1, 65535);

    b.DeviceType = ini.readInteger(kSystem, QStringLiteral("DeviceType"), 0);
    s.AutoDownload = ini.readInteger(kSystem, QStringLiteral("AutoDownload"), 0);

    s.DBConnection = ini.readString(kSysControl, QStringLiteral("DBConnection"));
    // Covers a missing key and an empty one alike.
    if (s.DBConnection.isEmpty())
        s.DBConnection = DefaultConnectionString(programDir);
    return s;
}

// Each field's initial value doubles as the default for its key, so a file without the section
// gives an unchanged ExportSettings.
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
    // The write stands left of && ok on purpose: the other way round, one failure would skip all
    // the keys after it.
    ok = ini.writeInteger(kExport, QStringLiteral("FieldsValue"), e.FieldsValue) && ok;
    ok = ini.writeString(kExport, QStringLiteral("FormatDateTime"), e.FormatDateTime) && ok;
    ok = ini.writeString(kExport, QStringLiteral("LengthUid"), e.LengthUid) && ok;
    ok = ini.writeInteger(kExport, QStringLiteral("SpaceCharIndex"), e.SpaceCharIndex) && ok;
    ok = ini.writeString(kExport, QStringLiteral("LengthSpace"), e.LengthSpace) && ok;
    return ok;
}

namespace {
// Turns typed text into seconds. Blank or non-numeric text gives the value of empty, while a
// number is held within 1..high: with high 10, "0" gives 1 and "30" gives 10.
quint32 boundedSeconds(const QString& text, quint32 empty, quint32 high)
{
    if (text.trimmed().isEmpty())
        return empty;
    bool ok = false;
    // Parsed in 64 bits so that an entry such as 5000000000 is still read as a number and capped,
    // instead of failing and giving the default.
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok)
        return empty;
    return static_cast<quint32>(qBound<qulonglong>(1, v, high));
}
}  // namespace

// Takes b by value and returns the changed copy, so fields the form does not edit, such as
// DeviceType, keep their values. Nothing is written to the file here.
TBaseSet ApplyBaseSetEdit(TBaseSet b, const BaseSetEdit& e)
{
    b.COM_RespTimeout = boundedSeconds(e.COM_RespTimeout, 2, 10);
    b.NET_RespTimeout = boundedSeconds(e.NET_RespTimeout, 5, 20);
    b.EnableTTS = e.EnableTTS;
    b.AutoDisconnect = e.AutoDisconnect;
    b.AutoDelRec = e.AutoDelRec;
    bool ok = false;
    const int port = e.NETPort.trimmed().toInt(&ok);
    // Text that is no number and a port out of range both give 5010, the same default as in
    // ReadProgramSettings.
    b.NETPort = ok && port >= 1 && port <= 65535 ? port : 5010;
    // An empty name is kept as typed; ReadProgramSettings puts the default in its place when the
    // settings are next read.
    b.ntpServer = e.ntpServer;
    return b;
}

// Writes the fields that ApplyBaseSetEdit sets, and no others; a field added there needs a line
// here to last beyond this run.
bool WriteBaseSettings(IniFile& ini, const TBaseSet& b)
{
    bool ok = ini.writeInteger(kSysControl, QStringLiteral("COM_RespTimeout"), static_cast<int>(b.COM_RespTimeout));
    ok = ini.writeInteger(kSysControl, QStringLiteral("NET_RespTimeout"), static_cast<int>(b.NET_RespTimeout)) && ok;
    ok = ini.writeBool(kSysControl, QStringLiteral("AutoDisconnect"), b.AutoDisconnect) && ok;
    ok = ini.writeBool(kSysControl, QStringLiteral("EnableTTS"), b.EnableTTS) && ok;
    ok = ini.writeInteger(kSysControl, QStringLiteral("NETPort"), b.NETPort) && ok;
    ok = ini.writeBool(kSysControl, QStringLiteral("AutoDelRec"), b.AutoDelRec) && ok;
    ok = ini.writeString(kSysControl, QStringLiteral("ntpServer"), b.ntpServer) && ok;
    return ok;
}

// Style and Language go under the sections and keys that ReadProgramSettings reads, so the next
// start finds them.
bool WriteCloseSettings(IniFile& ini, const CloseSettings& s)
{
    bool ok = ini.writeString(kSystem, QStringLiteral("LastRunTime"), s.LastRunTime);
    ok = ini.writeString(kSysControl, QStringLiteral("Language"), s.Language) && ok;
    ok = ini.writeInteger(kSystem, QStringLiteral("FormWidth"), s.FormWidth) && ok;
    ok = ini.writeInteger(kSystem, QStringLiteral("FormHeight"), s.FormHeight) && ok;
    ok = ini.writeString(kSystem, QStringLiteral("Style"), s.Style) && ok;
    return ok;
}

// Stops at the first folder that cannot be made and returns its path with the system's message;
// folders made before it remain. Running it again is harmless, as existing ones are skipped. The
// program folder itself must exist, since mkdir makes a single level.
FolderResult PrepareFolders(const QString& programDir)
{
    const QString base = WithTrailingSlash(programDir);
    for (const char* name : {"Template", "TemplatePhoto", "Log", "AttPic"}) {
        const QString path = base + QLatin1String(name);
        if (QFileInfo(path).isDir())
            continue;
        // The system says why, also when a file of that name is in the way.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            // Saved at once, because the folder test that follows may overwrite errno. That second
            // test accepts a folder which something else made in the meantime.
            const int error = errno;
            if (!QFileInfo(path).isDir())
                return {false, path, qt_error_string(error)};
        }
    }
    return {};
}

}  // namespace quorvel
