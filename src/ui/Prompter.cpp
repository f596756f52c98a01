/*
 * Shows blocking message boxes for the interactive prompter, while the stderr variant writes the
 * text alone, without its caption, and declines every question.
 */
#include "Prompter.h"

#include <QMessageBox>

namespace quorvel {

void Prompter::info(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Prompter::error(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool Prompter::confirm(QWidget* parent, const QString& caption, const QString& text, bool cancelDefault)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    // The default button is the one Enter presses. Escape or closing the box counts as Cancel, so
    // only a deliberate OK gives true.
    box.setDefaultButton(cancelDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

void WriteLine(std::FILE* stream, const QString& text)
{
    QString line = text;
    // A text-mode stream on Windows expands each LF to CRLF, so a CRLF left in the text would come
    // out as CR CR LF.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs((line + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void StderrPrompter::info(QWidget*, const QString&, const QString& text)
{
    WriteLine(stderr, text);
}

void StderrPrompter::error(QWidget*, const QString&, const QString& text)
{
    WriteLine(stderr, text);
}

bool StderrPrompter::confirm(QWidget*, const QString&, const QString& text, bool)
{
    WriteLine(stderr, text);
    return false;
}

}  // namespace quorvel
