// Message boxes: what they show is the text as given.

#include "Prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace quorvel;

// Opens a real modal box through each of the three prompter calls, one per data row. The call
// blocks until its box closes, so a timer queued beforehand reads the box from within its event
// loop and closes it, and the comparisons run afterwards.
class TestPrompter : public QObject {
    Q_OBJECT

private slots:
    void messageBoxesShowTheirTextAsItIs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("info") << "info";
        QTest::newRow("error") << "error";
        QTest::newRow("confirm") << "confirm";
    }

    // A terminal or staff name may hold anything; a box shows it as typed,
    // never as markup.
    void messageBoxesShowTheirTextAsItIs()
    {
        QFETCH(QString, kind);
        const QString text = QStringLiteral("连接不到机器 10[<b>车间</b> <i>东</i>]");
        // Starts at a wrong value, so the test cannot pass without the box having been read.
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                shown = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        Prompter prompter;
        if (kind == QLatin1String("info"))
            prompter.info(nullptr, QStringLiteral("系统提示"), text);
        else if (kind == QLatin1String("error"))
            prompter.error(nullptr, QStringLiteral("系统提示"), text);
        else
            prompter.confirm(nullptr, QStringLiteral("请确认..."), text);
        QCOMPARE(shown, text);
        // QMessageBox::text() returns the string as set in any format, so this check is what rules
        // out rendered tags.
        QCOMPARE(format, Qt::PlainText);
    }

};

QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
