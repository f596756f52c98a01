#pragma once
// A numeric edit with a range, as the dialogs' spin edits are: it may be
// empty, the up and down keys step through the range, and a number typed
// past the range counts as the nearest end of it. Only digits (and a leading
// minus where the range goes below 0) can be typed, no more of them than the
// range's ends have, so its text is empty, a number, or a lone minus sign.

#include <QLineEdit>

#include <optional>

namespace quorvel {

class TSpinEdit : public QLineEdit {
    Q_OBJECT

public:
    TSpinEdit(int minimum, int maximum, QWidget* parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }

    // True when the text is empty or a number.
    bool holdsNumber() const;
    // The number held to the range; nothing when the text is empty or no number.
    std::optional<int> number() const;
    // Empty for nothing; a number past the range shows as its nearest end.
    void setNumber(std::optional<int> n);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int min_;
    int max_;
};

}  // namespace quorvel
