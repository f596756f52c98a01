#pragma once
// Reading the values of a state file for the areas' load(): whole numbers
// in a range, byte strings written in hexadecimal, and one form of error text
// ("staff[2].card: ...") so that a person editing the file finds the place.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sim {

// A JSON number that is a whole number from 0 to max.
std::optional<quint64> JsonUInt(const QJsonValue& v, quint64 max);
// Bytes in hexadecimal, two digits a byte, spaces allowed between bytes ("A5 01 ff").
std::optional<QByteArray> JsonHex(const QJsonValue& v);
// A text of at most maxChars ASCII characters, as its bytes.
std::optional<QByteArray> JsonAscii(const QJsonValue& v, int maxChars);
// Sets *error to "where: what" and returns false.
bool JsonFail(QString* error, const QString& where, const QString& what);
// The place of a key for an error text: "key", or "at.key" inside the object at "at".
QString JsonPlace(const QString& at, const QString& key);
// False with an error naming the first key of o (the object at "at") that is not among keys.
bool JsonOnlyKeys(const QJsonObject& o, const QString& at, const QStringList& keys, QString* error);
// Reads the top-level key when it is present: a list of user ids (0 to
// 2^40 - 1) into *out.
bool JsonTakeUserIds(const QJsonObject& o, const QString& key, QSet<quint64>* out, QString* error);
// Reads the key when it is present: a whole number 0..max into *out.
bool JsonTakeUInt(const QJsonObject& o, const QString& at, const QString& key, quint64 max, quint64* out,
                  QString* error);

// Reads the list under key when it is present: each element by `read`, with
// its place "key[i]" for the error text.
bool JsonTakeList(const QJsonObject& o, const QString& key, const QString& what,
                  const std::function<bool(const QJsonValue& v, const QString& at)>& read, QString* error);

}  // namespace sim
