#include "Prompter.h"

#include <QMessageBox>

namespace quorvel {

void Prompter::info(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void Prompter::error(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool Prompter::confirm(QWidget* parent, const QString& caption, const QString& text, bool cancelDefault)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(cancelDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

}  // namespace quorvel
