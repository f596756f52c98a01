#pragma once
// The three colour schemes of the main window, as style sheets.

#include <QColor>
#include <QString>

namespace quorvel {

struct ColorScheme {
    QString name;        // "Blue", "Black", "Silver"
    QColor text;         // text colour of the scheme (the stop button uses it)
    QString styleSheet;
};

// The scheme of that exact name; any other name gives "Blue".
const ColorScheme& SchemeByName(const QString& name);

}  // namespace quorvel
