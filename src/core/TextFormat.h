#pragma once
// Message texts come from language files that anyone can edit, so their
// placeholders are filled by this formatter and never by printf: a template
// with more placeholders than arguments, fewer, or with a placeholder of a
// kind it does not know cannot read outside its arguments.
//
// Understood: %s, %d, %u, %x, %X and %%, each with an optional argument index
// ("%1:s"), left alignment ("-"), width and precision ("%.2d", "%5s"), as the
// message texts were written for. A placeholder without an argument is left
// out; arguments left over are ignored; anything else is kept as written.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace quorvel {

QString FormatText(const QString& pattern, const QVariantList& args);

template <typename... Args>
QString FormatTextV(const QString& pattern, const Args&... args)
{
    return FormatText(pattern, QVariantList{QVariant::fromValue(args)...});
}

}  // namespace quorvel
