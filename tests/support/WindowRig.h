#pragma once
// The main window on a fresh SQLite copy in a scratch program folder, with a
// prompter that records every box, one simulated terminal (machine 1) on TCP
// and a helper that registers terminals: what the dialog tests drive the
// window's commands through.

#include "FrmMain.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "TestDatabases.h"
#include "TerminalSimulator.h"
#include "TestTimeouts.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace testing {

class RecordingPrompter : public quorvel::Prompter {
public:
    struct Box {
        QString kind;
        QString text;
        bool cancelDefault = false;  // a question with Cancel preselected
    };
    QList<Box> boxes;
    // The answer to each question; the default answers OK.
    std::function<bool(const QString& text)> answer = [](const QString&) { return true; };

    void info(QWidget*, const QString&, const QString& text) override { boxes.append({"info", text}); }
    void error(QWidget*, const QString&, const QString& text) override { boxes.append({"error", text}); }
    bool confirm(QWidget*, const QString&, const QString& text, bool cancelDefault) override
    {
        boxes.append({"confirm", text, cancelDefault});
        return answer(text);
    }
    QStringList texts(const QString& kind = {}) const
    {
        QStringList out;
        for (const Box& b : boxes) {
            if (kind.isEmpty() || b.kind == kind)
                out << b.text;
        }
        return out;
    }
};

struct WindowRig {
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    RecordingPrompter prompter;
    std::unique_ptr<sim::TerminalSimulator> sim = std::make_unique<sim::TerminalSimulator>();
    quint16 port = 0;

    // For a test's init(): any warning fails the test; the terminal listens.
    bool start()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        sim->terminal().setMachine(1);
        port = sim->listenTcp();
        return port != 0;
    }

    QString path(const QString& name) const { return home->filePath(name); }

    // The commands the terminal got, in order, without the identification a
    // link may start with; none once the terminal is gone.
    QList<int> commands() const
    {
        QList<int> out;
        if (!sim)
            return out;
        for (const sim::Request& r : sim->terminal().requests()) {
            if (r.command != 0x38)
                out << r.command;
        }
        return out;
    }

    // A window on a fresh database whose TCP terminals listen on the rig's port.
    std::unique_ptr<quorvel::TFrmMain> window(quorvel::testing::TestDatabases& dbs,
                                              quorvel::testing::Backend backend = quorvel::testing::Backend::SQLite)
    {
        const quint16 netPort = port;
        quorvel::SetProgramDir(home->path());
        QString why;
        const QString connection = dbs.fresh(backend, &why);
        if (connection.isEmpty())
            return nullptr;
        quorvel::IniFile(path("RADidov.dat")).writeString("SYSCONTROL", "DBConnection", connection);
        auto form = std::make_unique<quorvel::TFrmMain>(&prompter);
        form->setLoginHandler([] { return true; });
        if (form->FormCreate() != quorvel::CreateResult::Ready)
            return nullptr;
        quorvel::LinkSettings links = FastLinks();
        links.netPort = netPort;
        form->operations().link().setSettings(links);
        return form;
    }

    // Rows of ClientNumber, ClientName, ClientID, Linkmode, IPaddress, DeviceType, in list order.
    static void addTerminals(quorvel::TFrmMain& form, const QList<QStringList>& rows)
    {
        QSqlQuery q = form.dm().query();
        for (const QStringList& r : rows) {
            QVERIFY(q.prepare("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,DeviceType) "
                              "values(?,?,?,?,?,?)"));
            for (const QString& v : r)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        form.LoadTerminalList();
    }

    static QString log(quorvel::TFrmMain& form) { return form.findChild<QPlainTextEdit*>("cx_info")->toPlainText(); }
    // The log's lines without their time stamps, which the run's clock decides.
    static QStringList logLines(quorvel::TFrmMain& form)
    {
        QStringList out;
        for (QString line : log(form).split(u'\n')) {
            if (line.startsWith(u'[') && line.indexOf(u']') == 20)
                line = line.mid(21);
            out << line;
        }
        return out;
    }
    // Runs a ribbon command and waits for the end of the operation it starts.
    static bool runCommand(quorvel::TFrmMain& form, const char* name, int ms = 60000)
    {
        QSignalSpy finished(&form, &quorvel::TFrmMain::operationFinished);
        form.action(QString::fromLatin1(name))->trigger();
        return form.operationRunning() && finished.wait(Ms(ms));
    }
    static QString status(quorvel::TFrmMain& form)
    {
        return form.findChild<QStatusBar*>("SB_")->findChild<QLabel*>()->text();
    }
};

}  // namespace testing
