#pragma once
// A database transaction that is rolled back unless committed.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace quorvel {

class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : db_(std::move(db)) { open_ = db_.transaction(); }
    ~Transaction()
    {
        if (open_)
            db_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isOpen() const { return open_; }
    // False, with the database's text, when the commit was refused (everything
    // is then rolled back) or no transaction was open.
    bool commit(QString* error = nullptr)
    {
        if (!open_)
            return false;
        open_ = false;
        if (db_.commit())
            return true;
        if (error)
            *error = db_.lastError().text();
        db_.rollback();
        return false;
    }

private:
    QSqlDatabase db_;
    bool open_ = false;
};

}  // namespace quorvel
