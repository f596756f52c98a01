#pragma once
// The database connection string of the settings, in its "key=value;" form:
//   "Provider=SQLite;Data Source=<file>"
//   "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;Password=..."
// Keys are compared without letter case, blanks around keys and values are
// dropped, and a value may be enclosed in double quotes (a doubled quote inside
// stands for one) so that it can hold ";". Unknown keys are ignored.

#include <QString>

namespace quorvel {

enum class DbKind { None, SQLite, PostgreSQL };

struct ConnectionTarget {
    DbKind kind = DbKind::None;
    QString file;  // SQLite
    QString host;  // PostgreSQL: a host name, an address, or a socket folder
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // Why the text names no usable database; empty when kind is not None.
    // Never quotes the text, which may hold a password.
    QString error;
};

ConnectionTarget ParseConnectionString(const QString& text);

// The text for a target, in the same form; values holding ";", "=", a double
// quote or blanks at their ends are quoted. Gives back what
// ParseConnectionString reads.
QString BuildConnectionString(const ConnectionTarget& target);

}  // namespace quorvel
