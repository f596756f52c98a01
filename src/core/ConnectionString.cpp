/*
 * Reads and writes the connection string of the settings. splitPairs scans the text once, left to
 * right, into a table of lower-case keys, from which ParseConnectionString takes those its
 * provider needs. The kind is set last, after the checks, so a target with an error keeps
 * DbKind::None. BuildConnectionString quotes values so that the same scan reads them back.
 */
#include "ConnectionString.h"

#include <QHash>

namespace quorvel {

namespace {

// Splits the text into key/value pairs; false when a quoted value is not closed.
bool splitPairs(const QString& text, QHash<QString, QString>* pairs)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // i stands at the start of a piece on each pass. An "=" beyond the next ";" belongs to a
        // later piece, so this one is skipped.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=" (for example an empty one between two ";").
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        // Lower case here is what lets the lookups use fixed keys: "User ID" is found as "user
        // id".
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        qsizetype j = eq + 1;
        while (j < n && text[j].isSpace())
            ++j;
        QString value;
        if (j < n && text[j] == u'"') {
            ++j;
            bool closed = false;
            while (j < n) {
                // A doubled quote adds one quote and goes on, a single one ends the value: "a""b"
                // within quotes reads as a"b. A ";" met in this loop is plain text.
                if (text[j] == u'"') {
                    if (j + 1 < n && text[j + 1] == u'"') {
                        value += u'"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text[j++];
            }
            if (!closed)
                return false;
            // Whatever stands between the closing quote and the next ";" is dropped.
            const qsizetype next = text.indexOf(u';', j);
            i = next < 0 ? n : next + 1;
        } else {
            // An unquoted value runs to the next ";" and may itself hold "=": Data Source=a=b
            // gives a=b.
            const qsizetype next = text.indexOf(u';', j);
            value = text.mid(j, (next < 0 ? n : next) - j).trimmed();
            i = next < 0 ? n : next + 1;
        }
        // The first of two equal keys wins: Host=a;Host=b gives a.
        if (!key.isEmpty() && !pairs->contains(key))
            pairs->insert(key, value);
    }
    return true;
}

}  // namespace

ConnectionTarget ParseConnectionString(const QString& text)
{
    ConnectionTarget t;
    QHash<QString, QString> pairs;
    if (!splitPairs(text, &pairs)) {
        t.error = QStringLiteral("a quoted value of the connection string is not closed");
        return t;
    }
    const QString provider = pairs.value(QStringLiteral("provider")).toLower();
    if (provider == QLatin1String("sqlite")) {
        t.file = pairs.value(QStringLiteral("data source"));
        if (t.file.isEmpty()) {
            t.error = QStringLiteral("the connection string names no database file");
            return t;
        }
        t.kind = DbKind::SQLite;
        return t;
    }
    if (provider == QLatin1String("postgresql")) {
        t.host = pairs.value(QStringLiteral("host"));
        t.database = pairs.value(QStringLiteral("database"));
        t.user = pairs.value(QStringLiteral("user id"));
        t.password = pairs.value(QStringLiteral("password"));
        const QString port = pairs.value(QStringLiteral("port"));
        // Without a port the target keeps its preset 5432. A port that is no number or lies
        // outside 1 to 65535 returns before the kind is set, although host, user and password are
        // already filled in.
        if (!port.isEmpty()) {
            bool ok = false;
            const int p = port.toInt(&ok);
            if (!ok || p < 1 || p > 65535) {
                t.error = QStringLiteral("the port of the connection string is not a port number");
                return t;
            }
            t.port = p;
        }
        t.kind = DbKind::PostgreSQL;
        return t;
    }
    t.error = provider.isEmpty() ? QStringLiteral("the connection string names no provider")
                                 : QStringLiteral("the connection string names a provider this program does not know");
    return t;
}

namespace {

QString quoted(const QString& value)
{
    // These are the values splitPairs would cut short, trim or take for quoted. An empty value
    // needs no quotes, as it reads back empty.
    const bool needs = value.contains(u';') || value.contains(u'"') || value.contains(u'=')
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    QString v = value;
    // Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
    v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

}  // namespace

QString BuildConnectionString(const ConnectionTarget& t)
{
    if (t.kind == DbKind::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=") + quoted(t.file);
    if (t.kind == DbKind::PostgreSQL) {
        // The values go into one arg call, which fills all places in a single pass. With chained
        // calls a "%1" inside a password or name could be taken for a place to fill.
        return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4;Password=%5")
            .arg(quoted(t.host), QString::number(t.port), quoted(t.database), quoted(t.user), quoted(t.password));
    }
    // A target of kind None has no text form.
    return {};
}

}  // namespace quorvel
