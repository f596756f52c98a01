/*
 * Turns a database connection string into editable fields and back, and puts a changed string into
 * use. The constructor parses the text and fills the page for its kind; connectionString() later
 * builds a new text from the page that is selected. The dialog stores and opens nothing itself:
 * its text takes effect through ChangeDatabaseConnection, which restricts the settings file,
 * writes the text and then reopens the connection.
 */
#include "FrmDBLink.h"

#include "ConnectionString.h"
#include "LanguageUi.h"

#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

TFrmDBLink::TFrmDBLink(const QString& connectionString, const Language& lang, const TFontSet& font, QWidget* parent)
    : QDialog(parent), start_(connectionString)
{
    setObjectName(QStringLiteral("FrmDBLink"));
    setWindowTitle(QStringLiteral("设置数据库连接"));
    // Names the widget and returns it with its own type, so creating, naming and assigning fit in
    // one statement.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    RB_SQLite = named(new QRadioButton(QStringLiteral("SQLite 数据库文件"), this), "RB_SQLite");
    RB_PostgreSQL = named(new QRadioButton(QStringLiteral("PostgreSQL 数据库服务器"), this), "RB_PostgreSQL");

    pages_ = new QStackedWidget(this);
    auto* filePage = new QWidget(pages_);
    auto* fileRow = new QHBoxLayout(filePage);
    fileRow->setContentsMargins(0, 0, 0, 0);
    E_File = named(new QLineEdit(filePage), "E_File");
    S_Browse = named(new QPushButton(QStringLiteral("浏览..."), filePage), "S_Browse");
    fileRow->addWidget(new QLabel(QStringLiteral("文件："), filePage));
    fileRow->addWidget(E_File, 1);
    fileRow->addWidget(S_Browse);

    auto* serverPage = new QWidget(pages_);
    auto* form = new QFormLayout(serverPage);
    form->setContentsMargins(0, 0, 0, 0);
    E_Host = named(new QLineEdit(serverPage), "E_Host");
    E_Port = named(new QSpinBox(serverPage), "E_Port");
    E_Port->setRange(1, 65535);
    E_Port->setValue(5432);
    E_Database = named(new QLineEdit(serverPage), "E_Database");
    E_User = named(new QLineEdit(serverPage), "E_User");
    E_Password = named(new QLineEdit(serverPage), "E_Password");
    E_Password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("服务器："), E_Host);
    form->addRow(QStringLiteral("端口："), E_Port);
    form->addRow(QStringLiteral("数据库："), E_Database);
    form->addRow(QStringLiteral("用户名："), E_User);
    form->addRow(QStringLiteral("密码："), E_Password);
    // The order is what showKind() relies on: the file page is index 0, the server page index 1.
    pages_->addWidget(filePage);
    pages_->addWidget(serverPage);

    S_OK = named(new QPushButton(QStringLiteral("确定(&O)"), this), "S_OK");
    S_Cancel = named(new QPushButton(QStringLiteral("取消(&C)"), this), "S_Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Cancel);
    auto* column = new QVBoxLayout(this);
    column->addWidget(RB_SQLite);
    column->addWidget(RB_PostgreSQL);
    column->addWidget(pages_);
    column->addLayout(buttons);

    const ConnectionTarget t = ParseConnectionString(connectionString);
    // Any kind other than PostgreSQL falls to the file page, so one radio button is checked
    // whatever the text was.
    if (t.kind == DbKind::PostgreSQL) {
        RB_PostgreSQL->setChecked(true);
        E_Host->setText(t.host);
        // The spin box clamps to its range of 1 to 65535: a parsed port of 0 would show as 1.
        E_Port->setValue(t.port);
        E_Database->setText(t.database);
        E_User->setText(t.user);
        E_Password->setText(t.password);
    } else {
        RB_SQLite->setChecked(true);
        E_File->setText(t.file);
    }
    // The buttons were checked before any signal was connected, so the first page has to be chosen
    // by hand.
    showKind();
    // One connection is enough: the buttons share a parent and exclude each other, so choosing
    // either one toggles RB_SQLite.
    connect(RB_SQLite, &QRadioButton::toggled, this, &TFrmDBLink::showKind);
    connect(S_Browse, &QPushButton::clicked, this, &TFrmDBLink::browse);
    connect(S_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(S_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguageToForm(this, lang, font);
}

void TFrmDBLink::showKind()
{
    pages_->setCurrentIndex(RB_SQLite->isChecked() ? 0 : 1);
}

void TFrmDBLink::browse()
{
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), E_File->text());
    // A cancelled file dialog returns an empty name, and the path already typed stays.
    if (!file.isEmpty())
        E_File->setText(file);
}

QString TFrmDBLink::connectionString() const
{
    // The result is also not Accepted before the dialog has run, so the starting text comes back
    // then too.
    if (result() != QDialog::Accepted)
        return start_;
    ConnectionTarget t;
    // Only the selected kind's fields are copied; whatever was typed on the other page is left out
    // of the string.
    if (RB_SQLite->isChecked()) {
        t.kind = DbKind::SQLite;
        t.file = E_File->text().trimmed();
    } else {
        t.kind = DbKind::PostgreSQL;
        t.host = E_Host->text().trimmed();
        t.port = E_Port->value();
        t.database = E_Database->text().trimmed();
        t.user = E_User->text().trimmed();
        // Taken as typed, unlike the trimmed fields above, because blanks can be part of a
        // password.
        t.password = E_Password->text();
    }
    return BuildConnectionString(t);
}

namespace {

// The file readable and writable by its owner alone; a missing one is made
// empty first. A write that replaces the file keeps its permissions.
bool MakeOwnerOnly(const QString& path)
{
    QFile f(path);
    // Opening with WriteOnly empties a file, so this is done only for a missing one; existing
    // settings keep their content.
    if (!f.exists()) {
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
    }
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

DbSettingResult ChangeDatabaseConnection(const QString& current, const QString& edited, IniFile& settings, TDM& dm,
                                         Prompter* prompter, QWidget* parent, const Language& lang,
                                         const QString& infoCaption)
{
    // The texts are compared character by character, so a different spelling of the same target
    // counts as a change.
    if (edited == current)
        return DbSettingResult::Unchanged;
    // Stored before it is tried: a text that fails now is still used at the next start.
    if (!MakeOwnerOnly(settings.path())
        || !settings.writeString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection"), edited))
        return DbSettingResult::NotStored;
    dm.close();
    if (dm.open(edited)) {
        prompter->info(parent, infoCaption,
                       lang.resource(QStringLiteral("LinkDB"), QStringLiteral("数据库设置成功，需要重新登录软件！")));
        return DbSettingResult::Opened;
    }
    prompter->info(parent, infoCaption,
                   lang.resource(QStringLiteral("LinkDBError"), QStringLiteral("数据库连接失败，请重新配置数据库！")));
    return DbSettingResult::Failed;
}

}  // namespace quorvel
