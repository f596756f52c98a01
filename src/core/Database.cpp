#include "Database.h"

#include "DateTimeText.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

namespace quorvel {

Q_DECLARE_LOGGING_CATEGORY(lcSchema)

namespace {

QString nextConnectionName()
{
    // Qt finds connections by name and replaces one that is added under a name in use, so every
    // object needs its own: TDM-1, TDM-2 and so on.
    static QAtomicInteger<int> counter;
    return QStringLiteral("TDM-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

QString errorText(const QSqlError& e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

}  // namespace

QString DateTimeParam(const QDateTime& value)
{
    // Built by hand: formatting through the pattern costs more than the insert.
    int y = 0, m = 0, d = 0;
    const QDate date = value.date();
    date.getDate(&y, &m, &d);
    if (!value.isValid() || y < 0 || y > 9999)
        return value.toString(QLatin1String(kDateTimeFormat));
    const QTime t = value.time();
    char16_t text[19];
    const auto put = [&text](int at, int v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10)
            text[at + i] = char16_t(u'0' + v % 10);
    };
    put(0, y, 4);
    text[4] = u'-';
    put(5, m, 2);
    text[7] = u'-';
    put(8, d, 2);
    text[10] = u' ';
    put(11, t.hour(), 2);
    text[13] = u':';
    put(14, t.minute(), 2);
    text[16] = u':';
    put(17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

QDateTime DateTimeValue(const QVariant& value)
{
    // The value may arrive as a typed date or as text, depending on the column and driver. Text
    // holding only a date becomes the start of that day, and text in neither format gives an
    // invalid QDateTime.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString();
    QDateTime t = QDateTime::fromString(text, QLatin1String(kDateTimeFormat));
    if (!t.isValid())
        t = QDate::fromString(text, QLatin1String(kDateFormat)).startOfDay();
    return t;
}

RecordRange RecordQueryRange(const QDate& from, const QDate& to)
{
    // Runs from the first second of the first day to the last second of the last, so the same date
    // given twice covers that whole day.
    return {from.toString(QLatin1String(kDateFormat)) + QStringLiteral(" 00:00:00"),
            to.toString(QLatin1String(kDateFormat)) + QStringLiteral(" 23:59:59")};
}

DbKind DbKindOf(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") ? DbKind::PostgreSQL : DbKind::SQLite;
}

bool IsUniqueViolation(const QSqlError& error, DbKind kind)
{
    const QString code = error.nativeErrorCode();
    // PostgreSQL reports a unique violation by its own SQLSTATE, so the message, which may be
    // translated, is not needed.
    if (kind == DbKind::PostgreSQL)
        return code == QLatin1String("23505");
    // SQLITE_CONSTRAINT_UNIQUE and _PRIMARYKEY; a driver that gives only the
    // primary code 19 (any constraint) leaves the message to tell.
    if (code == QLatin1String("2067") || code == QLatin1String("1555"))
        return true;
    return code == QLatin1String("19") && error.databaseText().contains(QLatin1String("UNIQUE"));
}

TDM::TDM(QObject* parent) : QObject(parent), connectionName_(nextConnectionName()) {}

TDM::~TDM()
{
    close();
}

QSqlDatabase TDM::database() const
{
    // The false keeps Qt from opening the connection as a side effect of the lookup. The handle
    // refers to the shared connection, so none may be kept across close.
    return QSqlDatabase::database(connectionName_, false);
}

bool TDM::fail(const QString& text)
{
    // Returns false so that a caller can record the error and leave in one statement.
    lastError_ = text;
    return false;
}

bool TDM::requireOpen()
{
    return open_ || fail(QStringLiteral("the database is not open"));
}

void TDM::clearModels()
{
    // Not clear(): that leaves a fresh result on the connection's driver, which
    // dangles once the connection is removed. The program keeps no default
    // connection, so an empty query here belongs to no driver.
    for (QSqlQueryModel* m : {&QryUser, &QryRecord, &QryStatus, &QryRecStatus, &QryMachine})
        m->setQuery(QSqlQuery());
}

void TDM::close()
{
    // Models first, then the connection: their results must be gone before removeDatabase.
    clearModels();
    // False before the first open and after an earlier close, so calling close repeatedly does no
    // harm.
    if (QSqlDatabase::contains(connectionName_)) {
        {
            // The inner block ends this handle's life before removeDatabase, which expects no
            // handle to be in use.
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
    open_ = false;
    kind_ = DbKind::None;
}

bool TDM::open(const QString& connectionString)
{
    close();
    lastError_.clear();
    const ConnectionTarget t = ParseConnectionString(connectionString);
    if (t.kind == DbKind::None)
        return fail(t.error);
    QString error = connectTo(t);
    if (error.isEmpty()) {
        // An empty file, or someone else's database: the upgrade would write the
        // program's tables into it.
        const QStringList missing = MissingBaseTables(database(), t.kind);
        if (!missing.isEmpty())
            error = QStringLiteral("not a database of this program; missing tables: ") + missing.join(QStringLiteral(", "));
    }
    if (!error.isEmpty()) {
        close();
        qCWarning(lcSchema).noquote() << "the database did not open:" << error;
        return fail(error);
    }
    kind_ = t.kind;
    open_ = true;
    if (kind_ == DbKind::SQLite)
        useWriteAheadJournal(database());
    return true;
}

void TDM::useWriteAheadJournal(const QSqlDatabase& db)
{
    // The write-ahead journal syncs once a commit instead of four times, with
    // the same durability under synchronous=FULL. Only the program's own
    // database is switched (it changes the file). A file system that refuses
    // it (no shared memory for its index) keeps the journal it has.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
        && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        q.finish();
        if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            qCWarning(lcSchema).noquote() << "synchronous=FULL:" << errorText(q.lastError());
        return;
    }
    qCInfo(lcSchema).noquote() << "the database keeps its journal mode:" << errorText(q.lastError());
}

QString TDM::connectTo(const ConnectionTarget& t)
{
    if (t.kind == DbKind::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        // "mode=rw": a missing file fails to open instead of being created empty.
        const QUrl uri = QUrl::fromLocalFile(QFileInfo(t.file).absoluteFilePath());
        // Full encoding keeps a "?" or "#" in the file's path from being read as the start of the
        // URI's options.
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
        // Without this option the driver would take the whole URI for a plain file name.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (!db.open())
            return errorText(db.lastError());
        // Opening reads nothing; a file that is locked or is no database shows
        // only when it is read.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return errorText(probe.lastError());
        return {};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
    db.setHostName(t.host);
    db.setPort(t.port);
    db.setDatabaseName(t.database);
    db.setUserName(t.user);
    db.setPassword(t.password);
    // A server that does not answer must not hold the start for minutes.
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    if (!db.open())
        return errorText(db.lastError());
    return {};
}

UpgradeReport TDM::upgradeDatabase()
{
    // A closed database is reported as a single failed step, so the caller reads the same kind of
    // report in either case.
    if (!requireOpen()) {
        UpgradeReport r;
        SchemaStep s;
        s.name = QStringLiteral("connection");
        s.outcome = SchemaStep::Outcome::Failed;
        s.error = lastError_;
        r.steps.append(s);
        return r;
    }
    return UpgradeDatabase(database(), kind_);
}

SchemaStep TDM::ensureUserCtrlLog()
{
    if (!requireOpen()) {
        SchemaStep s;
        s.name = QStringLiteral("table UserCtrlLog");
        s.outcome = SchemaStep::Outcome::Failed;
        s.error = lastError_;
        return s;
    }
    return EnsureUserCtrlLog(database(), kind_);
}

bool TDM::loadStatusTable()
{
    if (!requireOpen())
        return false;
    StatusLoad r = LoadStatusTable(database());
    // Replaced before the result is checked, so after a failure Status holds whatever the load
    // returned, not the earlier cache.
    Status = r.cache;
    if (!r.ok) {
        qCWarning(lcSchema).noquote() << "status table:" << r.error;
        return fail(r.error);
    }
    return true;
}

bool TDM::readStatusTexts(std::array<QString, 16>& texts)
{
    if (!requireOpen())
        return false;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QString::fromUtf8(kSqlQryStatus)))
        return fail(errorText(q.lastError()));
    // Cleared only once the query has run: a failed query leaves the caller's texts alone, and a
    // status without a row ends up empty.
    texts = {};
    while (q.next()) {
        bool ok = false;
        const int id = q.value(QStringLiteral("Statusid")).toInt(&ok);
        // Ids outside 0 to 15 have no place in the array and are passed over. If an id comes
        // twice, the later row wins.
        if (ok && id >= 0 && id < int(texts.size()))
            texts[size_t(id)] = q.value(QStringLiteral("StatusText")).toString();
    }
    return true;
}

bool TDM::updateStatus(int statusid, const QString& statusChar, const QString& statusText)
{
    if (!requireOpen())
        return false;
    QSqlQuery q(database());
    if (!q.prepare(QStringLiteral("Update Status set StatusChar=:StatusChar, StatusText=:StatusText "
                                  "where Statusid=:Statusid")))
        return fail(errorText(q.lastError()));
    q.bindValue(QStringLiteral(":StatusChar"), statusChar);
    q.bindValue(QStringLiteral(":StatusText"), statusText);
    q.bindValue(QStringLiteral(":Statusid"), statusid);
    // Success means that the statement ran, not that a row had this id. The Status cache is not
    // changed here; loadStatusTable reads it again.
    if (!q.exec())
        return fail(errorText(q.lastError()));
    return true;
}

bool TDM::setModel(QSqlQueryModel& model, QSqlQuery&& q)
{
    // The query is moved because the model goes on reading rows from it. It must not be
    // forward-only, as in readStatusTexts, since a Qt model refuses such queries.
    model.setQuery(std::move(q));
    if (model.lastError().isValid())
        return fail(errorText(model.lastError()));
    return true;
}

bool TDM::openFixed(QSqlQueryModel& model, const char* sql)
{
    if (!requireOpen())
        return false;
    QSqlQuery q(database());
    // An error here returns before the model is touched, so it keeps the rows it showed before.
    if (!q.exec(QString::fromUtf8(sql)))
        return fail(errorText(q.lastError()));
    return setModel(model, std::move(q));
}

bool TDM::openQryUser()
{
    return openFixed(QryUser, kSqlQryUser);
}

bool TDM::openQryRecord(const QString& rq1, const QString& rq2)
{
    if (!requireOpen())
        return false;
    // Not done through openFixed, because the two bounds are bound as parameters. They are texts
    // in the form RecordQueryRange builds.
    QSqlQuery q(database());
    if (!q.prepare(QString::fromUtf8(kSqlQryRecord)))
        return fail(errorText(q.lastError()));
    q.bindValue(QStringLiteral(":Rq1"), rq1);
    q.bindValue(QStringLiteral(":Rq2"), rq2);
    if (!q.exec())
        return fail(errorText(q.lastError()));
    return setModel(QryRecord, std::move(q));
}

bool TDM::openQryStatus()
{
    return openFixed(QryStatus, kSqlQryStatus);
}

bool TDM::openQryRecStatus()
{
    return openFixed(QryRecStatus, kSqlQryRecStatus);
}

bool TDM::openQryMachine()
{
    return openFixed(QryMachine, kSqlQryMachine);
}

TDM::InsertResult TDM::insertRec(const QString& userid, const QDateTime& checkTime, const QString& checkType,
                                 const QString& sensorid)
{
    if (!requireOpen())
        return InsertResult::Failed;
    QSqlQuery q(database());
    if (!q.prepare(QString::fromUtf8(kSqlInsertRec))) {
        fail(errorText(q.lastError()));
        return InsertResult::Failed;
    }
    q.bindValue(QStringLiteral(":Userid"), userid);
    q.bindValue(QStringLiteral(":CheckTime"), DateTimeParam(checkTime));
    q.bindValue(QStringLiteral(":CheckType"), checkType);
    q.bindValue(QStringLiteral(":Sensorid"), sensorid);
    // A record that is already there is found by the failed insert itself, with no query
    // beforehand that another writer could overtake.
    if (q.exec())
        return InsertResult::Stored;
    // The error text is also set for AlreadyStored, so callers should go by the result and not by
    // lastError_.
    fail(errorText(q.lastError()));
    return IsUniqueViolation(q.lastError(), kind_) ? InsertResult::AlreadyStored : InsertResult::Failed;
}

}  // namespace quorvel
