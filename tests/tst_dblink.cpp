// The database connection: the text's round trip, the dialog, and the setting
// command moving to a PostgreSQL server and back.

#include "ConnectionString.h"
#include "FrmDBLink.h"
#include "TestDatabases.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

namespace {

class TestPrompter : public Prompter {
public:
    QStringList texts;
    void info(QWidget*, const QString&, const QString& text) override { texts << text; }
    void error(QWidget*, const QString&, const QString& text) override { texts << text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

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

bool ownerOnly(const QString& path)
{
    const QFile::Permissions p = QFile::permissions(path);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    return (p & QFile::ReadOwner) && (p & QFile::WriteOwner) && !(p & others);
}

}  // namespace

class TestDbLink : public QObject {
    Q_OBJECT

    TestDatabases dbs_;
    QTemporaryDir dir_;

private slots:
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
        const ConnectionTarget back = ParseConnectionString(BuildConnectionString(pgTarget(password)));
        QCOMPARE(back.kind, DbKind::PostgreSQL);
        QCOMPARE(back.password, password);
        QCOMPARE(back.host, QStringLiteral("db.example.test"));
        QCOMPARE(back.port, 6543);
        QCOMPARE(back.database, QStringLiteral("att"));
        QCOMPARE(back.user, QStringLiteral("clerk"));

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
            QCOMPARE(d.connectionString(), start);
        }
        {
            TFrmDBLink d(start, lang, TFontSet());
            d.RB_PostgreSQL->setChecked(true);
            d.E_Host->setText(QStringLiteral("127.0.0.1"));
            d.E_Port->setValue(5433);
            d.E_Database->setText(QStringLiteral("att"));
            d.E_User->setText(QStringLiteral("clerk"));
            d.E_Password->setText(QStringLiteral("pw;1"));
            d.S_OK->click();
            const ConnectionTarget t = ParseConnectionString(d.connectionString());
            QCOMPARE(t.kind, DbKind::PostgreSQL);
            QCOMPARE(t.port, 5433);
            QCOMPARE(t.password, QStringLiteral("pw;1"));
        }
        {
            TFrmDBLink d(BuildConnectionString(pgTarget(QStringLiteral("x"))), lang, TFontSet());
            QVERIFY(d.RB_PostgreSQL->isChecked());
            QCOMPARE(d.E_Port->value(), 6543);
            QCOMPARE(d.E_Password->text(), QStringLiteral("x"));
        }
    }

    void toTheServerAndBack()
    {
        QString why;
        const QString sqlite = dbs_.fresh(Backend::SQLite, &why);
        QVERIFY2(!sqlite.isEmpty(), qPrintable(why));
        const QString server = dbs_.fresh(Backend::PostgreSQL, &why);
        if (server.isEmpty()) {
            if (TestDatabases::postgresRequired())
                QFAIL(qPrintable(why));
            QSKIP("no PostgreSQL server");
        }
        Language lang;
        TestPrompter prompter;
        IniFile settings(dir_.filePath(QStringLiteral("RADidov.dat")));
        QVERIFY(settings.writeString(QStringLiteral("System"), QStringLiteral("Style"), QStringLiteral("Black")));
        TDM dm;
        QVERIFY(dm.open(sqlite));

        QCOMPARE(ChangeDatabaseConnection(sqlite, sqlite, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Unchanged);
        QVERIFY(!settings.hasKey(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")));
        QVERIFY(prompter.texts.isEmpty());

        QCOMPARE(ChangeDatabaseConnection(sqlite, server, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Opened);
        QCOMPARE(dm.kind(), DbKind::PostgreSQL);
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
        QCOMPARE(ChangeDatabaseConnection(sqlite, missing, settings, dm, &prompter, nullptr, lang, QString()),
                 DbSettingResult::Failed);
        QCOMPARE(prompter.texts.takeLast(), QStringLiteral("数据库连接失败，请重新配置数据库！"));
        QVERIFY(!dm.isOpen());
        QCOMPARE(settings.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection")), missing);
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("none.db"))));
    }
};

QTEST_MAIN(TestDbLink)
#include "tst_dblink.moc"
