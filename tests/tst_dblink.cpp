// The database connection: the text's round trip, the dialog, the setting
// command moving to a PostgreSQL server and back, and the change made through
// the main window: refused while a run goes on, a settings file that cannot
// be written, the end of the program after a change that worked, and what
// the commands say once a change failed.

#include "ConnectionString.h"
#include "FrmDBLink.h"
#include "FrmMain.h"
#include "ProgramDir.h"
#include "TestDatabases.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTabWidget>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

namespace {

// Lets changes run without a window: messages are collected and every question is answered with
// yes. Questions are not recorded, so an empty list only says that no message was given.
class TestPrompter : public Prompter {
public:
    QStringList texts;
    void info(QWidget*, const QString&, const QString& text) override { texts << text; }
    void error(QWidget*, const QString&, const QString& text) override { texts << text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// A server target for the text tests. Its port differs from PostgreSQL's usual 5432, so a port
// lost on the way shows up. The test that really tries to connect replaces host and port first.
ConnectionTarget pgTarget(const QString& password)
{
    ConnectionTarget t;
    t.kind = DbKind::PostgreSQL;
    t.host = QStringLiteral("db.example.test");
    t.port = 6543;
    t.database = QStringLiteral("att");
    t.user = QStringLiteral("clerk");
    t.password = password;
    return t;
}

// One box the program wanted to show; kind is "info", "error" or "confirm", after the Prompter
// call it came from.
struct Box {
    QString kind;
    QString text;
};

// Unlike TestPrompter, this one records questions as well and declines them, so a test that counts
// boxes also notices a question nobody expected.
class BoxPrompter : public Prompter {
public:
    QList<Box> boxes;
    void info(QWidget*, const QString&, const QString& text) override { boxes.append({"info", text}); }
    void error(QWidget*, const QString&, const QString& text) override { boxes.append({"error", text}); }
    bool confirm(QWidget*, const QString&, const QString& text, bool) override
    {
        boxes.append({"confirm", text});
        return false;  // Cancel, always
    }
};

// What happened in a folder, in order: (event, file name).
class FolderEvents {
public:
    // inotify reports only what happens after the watch is set, so the object must exist before
    // the action under test. IN_NONBLOCK lets read() return once the queue is empty instead of
    // waiting for more.
    explicit FolderEvents(const QString& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_ATTRIB | IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE);
    }
    // Closing the descriptor also removes the watch that belongs to it.
    ~FolderEvents()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Empties the queue and returns the events in the order they happened. A second call gives
    // only what came in since the first.
    QList<QPair<quint32, QString>> read()
    {
        QList<QPair<quint32, QString>> out;
        // The bytes are read as inotify_event structures, so the buffer must have their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            // An empty queue gives -1 on a non-blocking descriptor, which is the normal way out of
            // the loop.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            // One read can deliver several events back to back, so the buffer is walked record by
            // record.
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the watched folder itself carries no name, and len is then 0.
                out.append({e->mask, e->len ? QFile::decodeName(e->name) : QString()});
                // Records vary in size: a fixed header followed by len bytes, which include the
                // name's padding. A 16-byte header with a len of 16 moves on by 32.
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
    }

private:
    int fd_ = -1;
};

// True when the owner can read and write and neither group nor others can do either. Mode 0600
// passes, 0640 does not; execute bits are not looked at.
bool ownerOnly(const QString& path)
{
    const QFile::Permissions p = QFile::permissions(path);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    return (p & QFile::ReadOwner) && (p & QFile::WriteOwner) && !(p & others);
}

}  // namespace

// The slots work from the inside out: first the text alone, then the dialog, then
// ChangeDatabaseConnection with a TDM of its own, and last the whole main window.
class TestDbLink : public QObject {
    Q_OBJECT

    TestDatabases dbs_;
    // Used by toTheServerAndBack for its settings file and for the path of a database that does
    // not exist. The other slots that write files make their own folders, so they start clean.
    QTemporaryDir dir_;

private slots:
    // The passwords hold what the text format uses itself: the semicolon between fields, the
    // equals sign and quotes, and blanks at the ends that trimming would lose.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "secret";
        QTest::newRow("semicolon") << "a;b";
        QTest::newRow("quote and equals") << "x=\"y\"";
        QTest::newRow("blanks at the ends") << " pad ";
        QTest::newRow("empty") << "";
    }

    void roundTrip()
    {
        QFETCH(QString, password);
        // The two functions must be inverses for any field content; a password "a;b" written
        // without protection would be read back as "a" and a broken field.
        const ConnectionTarget back = ParseConnectionString(BuildConnectionString(pgTarget(password)));
        QCOMPARE(back.kind, DbKind::PostgreSQL);
        QCOMPARE(back.password, password);
        QCOMPARE(back.host, QStringLiteral("db.example.test"));
        QCOMPARE(back.port, 6543);
        QCOMPARE(back.database, QStringLiteral("att"));
        QCOMPARE(back.user, QStringLiteral("clerk"));

        // A file path can hold a semicolon too and needs the same care as a password.
        ConnectionTarget file;
        file.kind = DbKind::SQLite;
        file.file = QStringLiteral("/data/a;b/Att2003.db");
        QCOMPARE(ParseConnectionString(BuildConnectionString(file)).file, file.file);
    }

    void dialog()
    {
        Language lang;
        const QString start = QStringLiteral("Provider=SQLite;Data Source=/srv/Att2003.db");
        {
            // Each block builds a new dialog, so its fields come from the connection text passed
            // in and not from the edits of the block before.
            TFrmDBLink d(start, lang, TFontSet());
            QVERIFY(d.RB_SQLite->isChecked());
            QCOMPARE(d.E_File->text(), QStringLiteral("/srv/Att2003.db"));
            d.RB_PostgreSQL->setChecked(true);
            d.E_Host->setText(QStringLiteral("127.0.0.1"));
            d.E_Database->setText(QStringLiteral("att"));
            d.E_User->setText(QStringLiteral("clerk"));
            d.E_Password->setText(QStringLiteral("pw;1"));
            QCOMPARE(d.E_Password->echoMode(), QLineEdit::Password);
            d.S_Cancel->click();
            // Cancel drops the edits: the dialog still gives the text it was opened with, although
            // a full server target was typed in.
            QCOMPARE(d.connectionString(), start);
        }
        {
            TFrmDBLink d(start, lang, TFontSet());
            d.RB_PostgreSQL->setChecked(true);
            d.E_Host->setText(QStringLiteral("127.0.0.1"));
            // Not the usual 5432, so the value checked below must have come from this field.
            d.E_Port->setValue(5433);
            d.E_Database->setText(QStringLiteral("att"));
            d.E_User->setText(QStringLiteral("clerk"));
            d.E_Password->setText(QStringLiteral("pw;1"));
            d.S_OK->click();
            // The result is parsed rather than compared as text, so the test does not depend on
            // the order or quoting of the fields.
            const ConnectionTarget t = ParseConnectionString(d.connectionString());
            QCOMPARE(t.kind, DbKind::PostgreSQL);
            QCOMPARE(t.port, 5433);
            QCOMPARE(t.password, QStringLiteral("pw;1"));
        }
        {
            // Opened on a server text, the dialog must choose PostgreSQL and fill in the stored
            // port and password.
            TFrmDBLink d(BuildConnectionString(pgTarget(QStringLiteral("x"))), lang, TFontSet());
            QVERIFY(d.RB_PostgreSQL->isChecked());
            QCOMPARE(d.E_Port->value(), 6543);
            QCOMPARE(d.E_Password->text(), QStringLiteral("x"));
        }
    }

    void toTheServerAndBack()
    {
        QString why;
        // An empty text means that no database could be made, and why then tells the reason.
        const QString sqlite = dbs_.fresh(Backend::SQLite, &why);
        QVERIFY2(!sqlite.isEmpty(), qPrintable(why));
        const QString server = dbs_.fresh(Backend::PostgreSQL, &why);
        // A missing server fails the test only where PostgreSQL is required. Elsewhere the slot
        // ends here as skipped, and none of the checks below run.
        if (server.isEmpty()) {
            if (TestDatabases::postgresRequired())
                QFAIL(qPrintable(why));
            QSKIP("no PostgreSQL server");
        }
        Language lang;
        TestPrompter prompter;
        IniFile settings(dir_.filePath(QStringLiteral("RADidov.dat")));
        // This entry has nothing to do with the connection. It is read again later to show that
        // storing the connection text keeps the rest of the file.
        QVERIFY(settings.writeString(QStringLiteral("System"), QStringLiteral("Style"), QStringLiteral("Black")));
        TDM dm;
        QVERIFY(dm.open(sqlite));

        // With equal old and new texts nothing happens at all: no key is written and no message is
        // given.
        QCOMPARE(ChangeDatabaseConnection(sqlite, sqlite, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Unchanged);
        QVERIFY(!settings.hasKey(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")));
        QVERIFY(prompter.texts.isEmpty());

        // The same TDM is moved to the new database, so dm.kind() tells which server the open
        // connection belongs to.
        QCOMPARE(ChangeDatabaseConnection(sqlite, server, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Opened);
        QCOMPARE(dm.kind(), DbKind::PostgreSQL);
        // takeLast removes the message as it reads it, so this text cannot satisfy a later check.
        QCOMPARE(prompter.texts.takeLast(), QStringLiteral("数据库设置成功，需要重新登录软件！"));
        QCOMPARE(settings.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")), server);
        QVERIFY(ownerOnly(settings.path()));
        QCOMPARE(settings.readString(QStringLiteral("System"), QStringLiteral("Style")), QStringLiteral("Black"));

        QCOMPARE(ChangeDatabaseConnection(server, sqlite, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Opened);
        QCOMPARE(dm.kind(), DbKind::SQLite);
        // Later writes keep the file to its owner.
        QVERIFY(settings.writeString(QStringLiteral("System"), QStringLiteral("Style"), QStringLiteral("Blue")));
        QVERIFY(ownerOnly(settings.path()));

        // A text that fails is kept all the same, and the connection stays closed.
        const QString missing = QStringLiteral("Provider=SQLite;Data Source=") + dir_.filePath(QStringLiteral("none.db"));
        // The new text is stored before the connection is tried, which is why the failing text is
        // found in the file afterwards.
        QCOMPARE(ChangeDatabaseConnection(sqlite, missing, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Failed);
        QCOMPARE(prompter.texts.takeLast(), QStringLiteral("数据库连接失败，请重新配置数据库！"));
        QVERIFY(!dm.isOpen());
        QCOMPARE(settings.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")), missing);
        // SQLite creates a missing file in its default open mode; a mistyped path must not leave
        // an empty database behind.
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("none.db"))));
    }

    // Replacing a file and creating one can take different paths, and an existing file could pass
    // its open mode on to the new one.
    void fileIsTheOwnersBeforeThePasswordGoesIn_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("a settings file others may read") << true;
        QTest::newRow("no settings file yet") << false;
    }

    // The connection text holds the server's password: the settings file
    // arrives with it already closed to others, its mode is not changed after.
    void fileIsTheOwnersBeforeThePasswordGoesIn()
    {
        QFETCH(bool, fileThere);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("RADidov.dat"));
        IniFile settings(path);
        if (fileThere) {
            QVERIFY(settings.writeString(QStringLiteral("System"), QStringLiteral("Style"), QStringLiteral("Black")));
            // Group and others may read the file at the start, so ownerOnly below can pass only if
            // the change closed it.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        Language lang;
        TestPrompter prompter;
        TDM dm;
        ConnectionTarget t = pgTarget(QStringLiteral("s3cret"));
        // A local address needs no name lookup, unlike the host name that pgTarget sets.
        t.host = QStringLiteral("127.0.0.1");
        t.port = 1;  // nothing listens: the change is stored and fails at once
        const QString edited = BuildConnectionString(t);
        // Created after the setup, because setPermissions above would otherwise show up as a mode
        // change, and before the change whose events matter.
        FolderEvents events(dir.path());
        QVERIFY(events.ok());
        QCOMPARE(ChangeDatabaseConnection(QString(), edited, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Failed);
        QCOMPARE(settings.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")), edited);
        QVERIFY(ownerOnly(path));
        const auto seen = events.read();
        // Index of the last event that brought the file to its final name; -1 means it never
        // arrived.
        qsizetype arrived = -1;
        for (qsizetype i = 0; i < seen.size(); ++i) {
            // Renamed into place, or made there at once.
            if ((seen[i].first & (IN_MOVED_TO | IN_CREATE)) && seen[i].second == QLatin1String("RADidov.dat"))
                arrived = i;
        }
        QVERIFY2(arrived >= 0, "the file was not written");
        // Only events after the arrival count. With a create and a mode change on a temporary name
        // followed by a rename to RADidov.dat, arrived is 2 and nothing after it may be a mode
        // change of that file.
        for (qsizetype i = arrived + 1; i < seen.size(); ++i)
            QVERIFY2(!((seen[i].first & IN_ATTRIB) && seen[i].second == QLatin1String("RADidov.dat")),
                     "the mode was changed after the password was in the file");
    }

    // A settings file that cannot be written changes nothing: the old
    // connection stays open and nothing says the change worked.
    void fileThatCannotBeWrittenChangesNothing()
    {
        QString why;
        const QString sqlite = dbs_.fresh(Backend::SQLite, &why);
        QVERIFY2(!sqlite.isEmpty(), qPrintable(why));
        // Both databases can be opened, so the settings file is the only reason left for the
        // change to fail.
        const QString other = dbs_.fresh(Backend::SQLite, &why);
        QVERIFY2(!other.isEmpty(), qPrintable(why));
        QTemporaryDir dir;
        // The folder "missing" is not created anywhere, so the file cannot be written.
        IniFile settings(dir.filePath(QStringLiteral("missing/RADidov.dat")));
        Language lang;
        TestPrompter prompter;
        TDM dm;
        QVERIFY(dm.open(sqlite));
        QCOMPARE(ChangeDatabaseConnection(sqlite, other, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::NotStored);
        QVERIFY(dm.isOpen());
        // ChangeDatabaseConnection gives no message for NotStored; the result tells the caller,
        // and changeThroughTheWindow checks that the window reports it.
        QVERIFY(prompter.texts.isEmpty());
    }

    // S_DB through the main window: refused while a run goes on; a settings
    // file that cannot be written is a failure and the window goes on; a
    // change that worked ends the program without the close question; and
    // once a change failed, commands give the database message.
    void changeThroughTheWindow()
    {
        QTemporaryDir home;
        // Must be set before the main window starts, so that it works with the settings file in
        // this folder.
        SetProgramDir(home.path());
        const QString first = home.filePath(QStringLiteral("first.db"));
        const QString second = home.filePath(QStringLiteral("second.db"));
        for (const QString& f : {first, second}) {
            QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), f));
            // QFile::copy takes over the permissions of its source, which may be read-only, while
            // the program needs to write.
            QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
        }
        const QString settingsPath = home.filePath(QStringLiteral("RADidov.dat"));
        QVERIFY(IniFile(settingsPath).writeString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection"),
                                                  QStringLiteral("Provider=SQLite;Data Source=") + first));
        BoxPrompter prompter;
        auto form = std::make_unique<TFrmMain>(&prompter);
        QString target = second;
        QStringList dialogs;
        // Stands in for showing dialogs, so nothing waits for a user. It notes each dialog's name
        // and answers it; target is captured by reference, so a later step picks another database
        // just by assigning to it.
        form->setDialogRunner([&](QDialog& d) {
            dialogs << d.objectName();
            if (auto* link = qobject_cast<TFrmDBLink*>(&d)) {
                link->RB_SQLite->setChecked(true);
                link->E_File->setText(target);
                // The click is needed besides the return value, because OK is what makes
                // connectionString() give the edited text.
                link->S_OK->click();
                return int(QDialog::Accepted);
            }
            d.reject();
            return int(QDialog::Rejected);
        });
        QCOMPARE(form->FormCreate(), CreateResult::Ready);
        form->show();
        QAction* change = form->action(QStringLiteral("S_DB"));

        // A run on the operation thread reads through the connection: no change.
        QSemaphore release;
        // The run blocks on the semaphore, which starts at 0, so it is certain to be still going
        // when the command is triggered.
        QVERIFY(form->operations().start([&](OperationContext&) { release.acquire(); }));
        change->trigger();
        // Released before the first check: a failed check leaves the slot at once, and the run
        // would stay blocked.
        release.release();
        QVERIFY(form->operations().waitIdle(5000));
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("正在执行其他操作，请稍后再试！"));
        // The refusal comes before the dialog opens, so nobody fills it in for nothing.
        QVERIFY(dialogs.isEmpty());

        // The settings file cannot be replaced (a folder stands in its place).
        prompter.boxes.clear();
        QVERIFY(QFile::remove(settingsPath));
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("RADidov.dat")));
        change->trigger();
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("error"));
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("无法保存设置文件 %1！").arg(QDir::toNativeSeparators(settingsPath)));
        QVERIFY(form->isVisible());
        QVERIFY(form->databaseOpen());
        QVERIFY(form->dm().isOpen());
        // The folder has to go, or the next change would fail at storing and never reach the
        // connection.
        QVERIFY(QDir(home.path()).rmdir(QStringLiteral("RADidov.dat")));

        // A change that fails leaves the connection closed; the commands that
        // need the database say so in the language file's words.
        prompter.boxes.clear();
        target = home.filePath(QStringLiteral("none.db"));
        change->trigger();
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("数据库连接失败，请重新配置数据库！"));
        QVERIFY(!form->dm().isOpen());
        QVERIFY(form->isVisible());
        prompter.boxes.clear();
        form->action(QStringLiteral("S_SearchU"))->trigger();
        form->action(QStringLiteral("S_Search"))->trigger();
        form->findChild<QTabWidget*>(QStringLiteral("dxRibbon1"))->setCurrentIndex(2);  // the staff tab reloads its grid
        form->action(QStringLiteral("S_AutoDown"))->trigger();
        // Without this the loop below would pass on an empty list. The number of boxes is left
        // open, but each one must be the database message.
        QVERIFY(!prompter.boxes.isEmpty());
        for (const Box& b : std::as_const(prompter.boxes))
            QCOMPARE(b.text, QStringLiteral("数据库连接失败，请重新配置数据库！"));
        // One dialog from the settings file that could not be saved and one from the failed
        // change. The refused attempt opened none, and neither did the commands above.
        QCOMPARE(dialogs, (QStringList{"FrmDBLink", "FrmDBLink"}));

        // A change that works: the program ends, asking nothing more.
        prompter.boxes.clear();
        target = second;
        // The command must still work while the connection is closed, as it is the way out of a
        // failed change.
        change->trigger();
        // BoxPrompter records questions too, so a close question would make this 2.
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("info"));
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("数据库设置成功，需要重新登录软件！"));
        QVERIFY(!form->isVisible());
        // Read through a new IniFile object, so the value comes from what was stored on disk.
        QCOMPARE(IniFile(settingsPath).readString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")),
                 QStringLiteral("Provider=SQLite;Data Source=") + second);
    }
};

// The dialogs and the main window are widgets, so a full application object is created here, not
// just a core one.
QTEST_MAIN(TestDbLink)
#include "tst_dblink.moc"
