#pragma once
// A transaction whose statements stay prepared until it has ended. PostgreSQL
// refuses to free a prepared statement inside a failed transaction, so every
// statement is kept (one per text, bound anew for each run) and released only
// after the commit or the rollback. Savepoints let a refused statement fail
// alone.

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>

namespace quorvel {

class SqlTransaction {
public:
    explicit SqlTransaction(const QSqlDatabase& db);
    // Rolls back what was neither committed nor rolled back.
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Runs the statement with its values bound in order; the query (for its
    // rows), or null with the reason.
    QSqlQuery* run(const QString& sql, const QVariantList& values, QString* error);

    // A savepoint of this name, its release and the way back to it.
    bool savepoint(const QString& name);
    bool release(const QString& name);
    bool rollbackTo(const QString& name);

    bool commit(QString* error);
    void rollback();

private:
    QSqlDatabase db_;
    bool own_ = false;
    bool ended_ = false;
    QHash<QString, std::shared_ptr<QSqlQuery>> queries_;
};

}  // namespace quorvel
