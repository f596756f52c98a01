/*
 * Keeps the terminals of the FingerClient table: loads its rows as TerminalRow values, proposes
 * and checks numbers, and adds, changes and deletes rows through the TDM's database. Loaded rows
 * start offline; the connection state lives only in memory, changed by markOnline or setColumn,
 * and no statement here stores it. SaveTerminal checks a TerminalEdit against the stored rows
 * before it builds one Insert or Update. CommPWD is scrambled when saved and unscrambled when
 * loaded, so both sides need the same commKey. A database failure comes back in the return value,
 * and where a function takes an error pointer its text goes there.
 */
#include "TerminalRegistry.h"

#include "Passwords.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>

namespace quorvel {

namespace {

// A driver may report a failure with blank text; the fixed text keeps the reason from being empty.
QString errorText(const QSqlError& e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// The result is false on every path, so a bool function can report and leave in one return
// statement. A null error pointer is allowed.
bool failWith(QString* error, const QSqlError& e)
{
    if (error)
        *error = errorText(e);
    return false;
}

QVariant field(const QSqlQuery& q, const char* name)
{
    // Field names compare without letter case (PostgreSQL gives them in lower case).
    const int i = q.record().indexOf(QLatin1String(name));
    // A column the result lacks gives an invalid QVariant, which textOf turns into an empty text
    // and integerOf into "0".
    return i < 0 ? QVariant() : q.value(i);
}

QString textOf(const QSqlQuery& q, const char* name)
{
    const QVariant v = field(q, name);
    return v.isNull() ? QString() : v.toString().trimmed();
}

// A column read as an integer: null or not a number gives 0.
QString integerOf(const QSqlQuery& q, const char* name)
{
    // Going through a number also evens out the writing: a stored text "007" comes back as "7".
    bool ok = false;
    const qlonglong n = field(q, name).toLongLong(&ok);
    return QString::number(ok ? n : 0);
}

QString orDefault(const QString& text, const char* def)
{
    return text.isEmpty() ? QString::fromLatin1(def) : text;
}

// The query must stand on a valid row. ModelName, Firmware and LastConnect are not read from the
// table and keep the values a new TerminalRow has.
TerminalRow rowFrom(const QSqlQuery& q, quint16 commKey)
{
    TerminalRow r;
    r.ClientNumber = textOf(q, "Clientnumber");
    r.ClientName = textOf(q, "ClientName");
    r.ClientID = integerOf(q, "ClientID");
    r.Linkmode = textOf(q, "Linkmode");
    r.IPaddress = textOf(q, "IPaddress");
    r.Connected = QStringLiteral("0");
    r.Image = kImageOffline;
    // The defaults fill in for null, blank and absent columns alike, since textOf gives an empty
    // text for all three.
    r.Baudrate = orDefault(textOf(q, "Baudrate"), "5");
    r.RecStatus = integerOf(q, "RecStatus");
    r.FloorID = integerOf(q, "FloorID");
    r.DeviceType = orDefault(textOf(q, "DeviceType"), "0");
    r.CommPWD = UnscramblePassword(textOf(q, "CommPWD"), commKey);
    r.CommPort = orDefault(textOf(q, "CommPort"), "33302");
    return r;
}

}  // namespace

// Number 3 with the name Gate gives "3[Gate]".
QString TerminalRow::caption() const
{
    return ClientNumber + QLatin1Char('[') + ClientName + QLatin1Char(']');
}

QString TerminalRow::column(int c) const
{
    switch (c) {
    case ColClientNumber: return ClientNumber;
    case ColClientName: return ClientName;
    case ColClientID: return ClientID;
    case ColLinkmode: return Linkmode;
    case ColIPaddress: return IPaddress;
    case ColConnected: return Connected;
    case ColBaudrate: return Baudrate;
    case ColRecStatus: return RecStatus;
    case ColFloorID: return FloorID;
    case ColModelName: return ModelName;
    case ColFirmware: return Firmware;
    case ColLastConnect: return LastConnect;
    case ColDeviceType: return DeviceType;
    case ColCommPWD: return CommPWD;
    case ColCommPort: return CommPort;
    default: return {};
    }
}

// Counterpart of column(): an unknown index changes nothing here and reads as an empty text there.
void TerminalRow::setColumn(int c, const QString& text)
{
    switch (c) {
    case ColClientNumber: ClientNumber = text; break;
    case ColClientName: ClientName = text; break;
    case ColClientID: ClientID = text; break;
    case ColLinkmode: Linkmode = text; break;
    case ColIPaddress: IPaddress = text; break;
    case ColConnected:
        Connected = text;
        // Image has no column of its own and must follow Connected. Any text but exactly "0"
        // counts as online, an empty one included.
        Image = text == QLatin1String("0") ? kImageOffline : kImageOnline;
        break;
    case ColBaudrate: Baudrate = text; break;
    case ColRecStatus: RecStatus = text; break;
    case ColFloorID: FloorID = text; break;
    case ColModelName: ModelName = text; break;
    case ColFirmware: Firmware = text; break;
    case ColLastConnect: LastConnect = text; break;
    case ColDeviceType: DeviceType = text; break;
    case ColCommPWD: CommPWD = text; break;
    case ColCommPort: CommPort = text; break;
    default: break;
    }
}

// Sets the same pair of fields as setColumn(ColConnected), so the state and its image cannot drift
// apart.
void TerminalRow::markOnline(bool online)
{
    Connected = online ? QStringLiteral("1") : QStringLiteral("0");
    Image = online ? kImageOnline : kImageOffline;
}

// Nodes 1 to 5 stand for floorid 0 to 4, so node 3 lists floorid=2; any other node lists every
// terminal. Only an int is put into the text, so nothing needs binding.
QString TerminalListSql(int groupNode)
{
    if (groupNode < 1 || groupNode > 5)
        return QStringLiteral("Select * from FingerClient order by Clientnumber");
    return QStringLiteral("Select * from FingerClient where floorid=%1 order by Clientnumber").arg(groupNode - 1);
}

// Appends to rows without clearing them, so a caller that reloads must empty the list first. When
// the statement fails, rows stay as they were.
bool LoadTerminalRows(TDM& dm, int groupNode, quint16 commKey, QList<TerminalRow>& rows, QString* error)
{
    QSqlQuery q = dm.query();
    // Has to be set before exec; the rows are read once from front to back, so the driver need not
    // cache them.
    q.setForwardOnly(true);
    if (!q.exec(TerminalListSql(groupNode)))
        return failWith(error, q.lastError());
    while (q.next())
        rows.append(rowFrom(q, commKey));
    return true;
}

std::optional<TerminalRow> LoadTerminalRow(TDM& dm, const QString& clientNumber, quint16 commKey, QString* error)
{
    QSqlQuery q = dm.query();
    if (!q.prepare(QStringLiteral("Select * from FingerClient where clientnumber=:clientnumber"))) {
        failWith(error, q.lastError());
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":clientnumber"), clientNumber);
    if (!q.exec()) {
        failWith(error, q.lastError());
        return std::nullopt;
    }
    // An unknown number is reported like a database failure, with its own text, so an empty result
    // always comes with a reason.
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("the terminal is not registered");
        return std::nullopt;
    }
    return rowFrom(q, commKey);
}

// Only proposes a number and reserves nothing; SaveTerminal checks again whether it is taken.
std::optional<int> NextTerminalNumber(TDM& dm, QString* error)
{
    // The text column is cast so that terminals 2 and 10 give 10; the same
    // statement runs on SQLite and PostgreSQL.
    QSqlQuery q = dm.query();
    if (!q.exec(QStringLiteral("Select Max(Cast (clientnumber as int)) as MaxNo from FingerClient"))) {
        failWith(error, q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return 1;
    // Max over an empty table still returns one row, holding null, so the first terminal gets 1.
    // With a highest number of 12 the result is 13.
    const QVariant v = q.value(0);
    if (v.isNull())
        return 1;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // The largest int is refused as well, because adding 1 to it would overflow the return type.
    if (!ok || n < 0 || n >= std::numeric_limits<int>::max())
        return 1;
    return static_cast<int>(n) + 1;
}

// An empty result stands for a failed query, no row, several rows or a value that is no network
// address; the caller cannot tell them apart.
QString StoredNetworkAddress(TDM& dm, const QString& clientNumber)
{
    QSqlQuery q = dm.query();
    if (!q.prepare(QStringLiteral("Select * from FingerClient where clientnumber=:clientnumber")))
        return {};
    q.bindValue(QStringLiteral(":clientnumber"), clientNumber);
    if (!q.exec() || !q.next())
        return {};
    // Must be read before the next() below, which moves the query off this row to see whether a
    // second one matches.
    const QString address = textOf(q, "IPAddress");
    if (q.next())
        return {};
    // SaveTerminal keeps a port number such as "3" in this same column for link mode 2; the dot
    // tells an address from it.
    return address.contains(QLatin1Char('.')) ? address : QString();
}

// Accepts 1 to 8 digits, so 0 to 99999999, and "007" gives 7. The length limit also means the
// conversion at the end cannot overflow.
std::optional<qint64> ParseMachineNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    for (QChar c : text) {
        // Comparing with '0' and '9' refuses signs, blanks and the digits of other scripts, which
        // QChar::isDigit would let through.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// Has three outcomes: taken, free, or nothing when the query failed. Callers must test for a value
// first, since an optional holding false is itself true in a condition.
std::optional<bool> MachineNumberTaken(TDM& dm, qint64 machineNumber, QString* error)
{
    QSqlQuery q(dm.database());
    if (!q.prepare(QStringLiteral("Select * from FingerClient where ClientID=:A0"))) {
        failWith(error, q.lastError());
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":A0"), machineNumber);
    if (!q.exec()) {
        failWith(error, q.lastError());
        return std::nullopt;
    }
    return q.next();
}

// True means the statement ran; it does not tell whether a row had this ClientNumber.
bool StoreMachineNumber(TDM& dm, const QString& clientNumber, qint64 machineNumber, QString* error)
{
    QSqlQuery q(dm.database());
    if (!q.prepare(QStringLiteral("Update FingerClient set ClientID=:ClientID where ClientNumber=:ClientNumber")))
        return failWith(error, q.lastError());
    q.bindValue(QStringLiteral(":ClientID"), machineNumber);
    q.bindValue(QStringLiteral(":ClientNumber"), clientNumber);
    return q.exec() || failWith(error, q.lastError());
}

// Finds the row by machine number, not by ClientNumber as StoreMachineNumber does.
bool StoreNetworkAddress(TDM& dm, qint64 machineNumber, const QString& address, QString* error)
{
    QSqlQuery q(dm.database());
    if (!q.prepare(QStringLiteral("Update FingerClient set IPAddress=:IPAddress where Clientid=:Clientid")))
        return failWith(error, q.lastError());
    q.bindValue(QStringLiteral(":IPAddress"), address);
    q.bindValue(QStringLiteral(":Clientid"), machineNumber);
    return q.exec() || failWith(error, q.lastError());
}

// Incomplete and Duplicate are returned without touching error; only Failed sets it. Nothing is
// written unless the result is Saved.
SaveResult SaveTerminal(TDM& dm, const TerminalEdit& e, bool adding, quint16 commKey, QString* error)
{
    if (e.ClientNumber.isEmpty() || e.ClientID.isEmpty() || e.ClientName.isEmpty())
        return SaveResult::Incomplete;
    // A machine number that is not 1 to 8 digits is treated like a missing one, before the
    // database is asked.
    const std::optional<qint64> sid = ParseMachineNumber(e.ClientID);
    if (!sid)
        return SaveResult::Incomplete;

    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("Select * from FingerClient where Clientid=:Clientid or ClientNumber=:ClientNumber"))) {
        failWith(error, q.lastError());
        return SaveResult::Failed;
    }
    q.bindValue(QStringLiteral(":Clientid"), *sid);
    q.bindValue(QStringLiteral(":ClientNumber"), e.ClientNumber);
    if (!q.exec()) {
        failWith(error, q.lastError());
        return SaveResult::Failed;
    }
    // Rows are counted by stepping through them because the SQLite driver reports no result size.
    // Example: terminal 3 is edited to machine number 7, which terminal 5 holds; rows 3 and 5 both
    // match, and 2 is a duplicate.
    int matches = 0;
    while (q.next())
        ++matches;
    // An edited terminal always finds its own row.
    if (adding ? matches > 0 : matches > 1)
        return SaveResult::Duplicate;
    if (!adding && matches == 0) {
        if (error)
            *error = QStringLiteral("the terminal is not registered");
        return SaveResult::Failed;
    }

    // Column name -> value; a column left out keeps its stored value (empty in a new row).
    QList<QPair<QString, QVariant>> values;
    // ClientNumber is not in this list: it is bound as :number and picks the row of an update, so
    // an edit cannot renumber a terminal.
    values.append({QStringLiteral("Clientid"), *sid});
    values.append({QStringLiteral("ClientName"), e.ClientName});
    values.append({QStringLiteral("RecStatus"), e.RecStatus});
    values.append({QStringLiteral("FloorID"), e.FloorID});
    values.append({QStringLiteral("MachineType"), kMachineTypeMark});
    values.append({QStringLiteral("DeviceType"), e.DeviceType});
    if (adding)
        values.append({QStringLiteral("CommPort"), kDefaultCommPort});
    // Replaces a column already listed, such as the CommPort of a new row, because a statement
    // naming one column twice is refused. Names are compared with letter case, so each must be
    // spelled the same way throughout.
    auto set = [&values](const QString& column, const QVariant& v) {
        for (auto& p : values) {
            if (p.first == column) {
                p.second = v;
                return;
            }
        }
        values.append({column, v});
    };
    if (e.DeviceType == 1) {
        set(QStringLiteral("Linkmode"), 1);
        set(QStringLiteral("IPaddress"), e.FaceAddress);
        set(QStringLiteral("CommPWD"), ScramblePassword(e.FacePassword, commKey));
        bool ok = false;
        // A port that is empty, not a number or outside 1 to 65535 ("0", "70000") falls back to
        // the default instead of failing the save.
        const int port = e.FacePort.trimmed().toInt(&ok);
        set(QStringLiteral("CommPort"), ok && port > 0 && port <= 65535 ? port : kDefaultCommPort);
    } else {
        // Each link mode sets only the columns it uses. An edit to mode 1, for example, leaves the
        // stored Baudrate alone, and modes 0, 3 and 4 leave IPaddress alone.
        switch (e.LinkButton) {
        case 0:
            set(QStringLiteral("Linkmode"), 0);
            set(QStringLiteral("Baudrate"), 5);
            break;
        case 1:
            set(QStringLiteral("Linkmode"), 1);
            set(QStringLiteral("IPaddress"), e.IPaddress);
            break;
        // ComIndex counts from 0 and the stored port from 1, so index 0 is saved as "1".
        case 2:
            set(QStringLiteral("Linkmode"), 2);
            set(QStringLiteral("IPaddress"), QString::number(e.ComIndex + 1));
            set(QStringLiteral("Baudrate"), 1);
            break;
        case 4:
            set(QStringLiteral("Linkmode"), 4);
            set(QStringLiteral("Baudrate"), 5);
            break;
        // Takes button 3 and also every value without a case of its own, such as -1.
        default:
            set(QStringLiteral("Linkmode"), 3);
            set(QStringLiteral("Baudrate"), 5);
            break;
        }
    }

    // The two lists and values share one index, so column i, parameter ":v" + i and value i belong
    // together. Only the fixed column names enter the statement's text; what the operator typed is
    // bound.
    QStringList columns;
    QStringList params;
    for (int i = 0; i < values.size(); ++i) {
        columns << values[i].first;
        params << QStringLiteral(":v%1").arg(i);
    }
    QString sql;
    if (adding) {
        sql = QStringLiteral("Insert into FingerClient(ClientNumber,%1) values(:number,%2)")
                  .arg(columns.join(u','), params.join(u','));
    } else {
        QStringList assignments;
        for (int i = 0; i < columns.size(); ++i)
            assignments << columns[i] + QLatin1Char('=') + params[i];
        sql = QStringLiteral("Update FingerClient set %1 where ClientNumber=:number").arg(assignments.join(u','));
    }
    QSqlQuery w(db);
    if (!w.prepare(sql)) {
        failWith(error, w.lastError());
        return SaveResult::Failed;
    }
    w.bindValue(QStringLiteral(":number"), e.ClientNumber);
    for (int i = 0; i < values.size(); ++i)
        w.bindValue(params[i], values[i].second);
    if (!w.exec()) {
        failWith(error, w.lastError());
        return SaveResult::Failed;
    }
    return SaveResult::Saved;
}

// Each terminal has its own transaction, and the first failure ends the run. With 1, 2, 3 and a
// failure at 2, the result is just "1": 2 is kept whole and 3 is not tried.
QStringList DeleteTerminals(TDM& dm, const QStringList& clientNumbers, QString* error)
{
    QStringList deleted;
    QSqlDatabase db = dm.database();
    for (const QString& number : clientNumbers) {
        if (!db.transaction()) {
            failWith(error, db.lastError());
            return deleted;
        }
        bool ok = true;
        QSqlError failure;
        for (const char* sql : {"Delete from FingerClient where ClientNumber=:ClientNumber",
                                "Delete from UserPower where ClientNumber=:ClientNumber"}) {
            QSqlQuery q(db);
            // A failed exec below does not leave the loop itself; this test stops the second
            // statement, whose own error would replace the real reason.
            if (!ok)
                break;
            if (!q.prepare(QString::fromLatin1(sql))) {
                ok = false;
                failure = q.lastError();
                break;
            }
            q.bindValue(QStringLiteral(":ClientNumber"), number);
            if (!q.exec()) {
                ok = false;
                failure = q.lastError();
            }
        }
        // The commit is tried only when both deletes ran, so ok still being true inside means that
        // the commit itself failed.
        if (!ok || !db.commit()) {
            if (ok)
                failure = db.lastError();
            // Comes after the reason has been copied, since the rollback may change the database's
            // last error.
            db.rollback();
            failWith(error, failure);
            return deleted;
        }
        deleted << number;
    }
    return deleted;
}

}  // namespace quorvel
