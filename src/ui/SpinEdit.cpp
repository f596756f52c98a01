/*
 * Limits what can be typed and applies the range when a number is read, set or stepped; number()
 * is the single conversion from text that both holdsNumber() and the arrow keys rely on.
 */
#include "SpinEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace quorvel {

TSpinEdit::TSpinEdit(int minimum, int maximum, QWidget* parent) : QLineEdit(parent), min_(minimum), max_(maximum)
{
    const QString pattern = min_ < 0 ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*");
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    setMaxLength(static_cast<int>(qMax(QString::number(min_).size(), QString::number(max_).size())));
}

bool TSpinEdit::holdsNumber() const
{
    return text().isEmpty() || number().has_value();
}

std::optional<int> TSpinEdit::number() const
{
    bool ok = false;
    const qlonglong n = text().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<int>(qBound(qlonglong(min_), n, qlonglong(max_)));
}

void TSpinEdit::setNumber(std::optional<int> n)
{
    // A terminal's value past the range shows as the end it counts as.
    setText(n ? QString::number(qBound(min_, *n, max_)) : QString());
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
    if (step == 0 || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // From an empty text the count starts just outside the range, so the first step lands on an
    // end: with 1 to 10, Up gives 0 + 1 = 1 and Down gives 11 - 1 = 10.
    const int current = number().value_or(step > 0 ? min_ - 1 : max_ + 1);
    setText(QString::number(qBound(min_, current + step, max_)));
    // setText() does not emit textEdited, so a step is announced here as if it had been typed.
    emit textEdited(text());
}

}  // namespace quorvel
