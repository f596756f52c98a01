/*
 * Keeps one prepared query per statement text and runs it again with new values. The query run()
 * returns belongs to this object, and the next run of the same text replaces its rows. Commit and
 * rollback finish the kept queries first, then mark the end so that the destructor does not roll
 * back again.
 */
#include "SqlTransaction.h"

#include <QSqlError>

namespace quorvel {

SqlTransaction::SqlTransaction(const QSqlDatabase& db) : db_(db)
{
    // False when the connection could not begin a transaction; commit() and rollback() then leave
    // the connection's state alone, and commit() reports success.
    own_ = db_.transaction();
}

SqlTransaction::~SqlTransaction()
{
    if (!ended_)
        rollback();
    queries_.clear();
}

namespace {

void Fail(QString* error, const QSqlQuery& q)
{
    if (error) {
        const QString text = q.lastError().text().trimmed();
        *error = text.isEmpty() ? QStringLiteral("unknown database error") : text;
    }
}

}  // namespace

QSqlQuery* SqlTransaction::run(const QString& sql, const QVariantList& values, QString* error)
{
    std::shared_ptr<QSqlQuery> q = queries_.value(sql);
    if (!q) {
        q = std::make_shared<QSqlQuery>(db_);
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            Fail(error, *q);
            return nullptr;
        }
        // Stored only once prepared, so a statement that failed to prepare is tried afresh next
        // time.
        queries_.insert(sql, q);
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        q->bindValue(int(i), values[i]);
    if (q->exec())
        return q.get();
    Fail(error, *q);
    return nullptr;
}

bool SqlTransaction::savepoint(const QString& name)
{
    return QSqlQuery(db_).exec(QStringLiteral("SAVEPOINT ") + name);
}

bool SqlTransaction::release(const QString& name)
{
    return QSqlQuery(db_).exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

bool SqlTransaction::rollbackTo(const QString& name)
{
    return QSqlQuery(db_).exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

bool SqlTransaction::commit(QString* error)
{
    ended_ = true;
    for (const auto& q : std::as_const(queries_))
        q->finish();
    if (!own_ || db_.commit())
        return true;
    if (error)
        *error = db_.lastError().text();
    db_.rollback();
    return false;
}

void SqlTransaction::rollback()
{
    ended_ = true;
    for (const auto& q : std::as_const(queries_))
        q->finish();
    if (own_)
        db_.rollback();
}

}  // namespace quorvel
