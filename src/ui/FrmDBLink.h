#pragma once
// The database connection: an SQLite file, or a PostgreSQL server with its
// host, port, database, user and password. The dialog edits a connection
// string; the setting command stores it first and then tries it.

#include "Database.h"
#include "IniFile.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace quorvel {

class TFrmDBLink : public QDialog {
    Q_OBJECT

public:
    TFrmDBLink(const QString& connectionString, const Language& lang, const TFontSet& font, QWidget* parent = nullptr);

    // The edited text; the starting text when the dialog was cancelled.
    QString connectionString() const;

    QRadioButton* RB_SQLite = nullptr;
    QRadioButton* RB_PostgreSQL = nullptr;
    QLineEdit* E_File = nullptr;
    QPushButton* S_Browse = nullptr;
    QLineEdit* E_Host = nullptr;
    QSpinBox* E_Port = nullptr;
    QLineEdit* E_Database = nullptr;
    QLineEdit* E_User = nullptr;
    QLineEdit* E_Password = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Cancel = nullptr;

private:
    void showKind();
    void browse();

    QString start_;
    QStackedWidget* pages_ = nullptr;
};

enum class DbSettingResult { Unchanged, Opened, Failed, NotStored };

// The database setting: an unchanged text does nothing; a new one is written as
// [SYSCONTROL] DBConnection first, and the connection is closed and opened
// with it. The text may hold the server's password, so the settings file is
// made readable by its owner only before the text goes into it. Opened: "the
// program must start again" is shown; Failed: the database message is shown
// and the connection stays closed; NotStored: the file could not be made the
// owner's or written, nothing is shown and the connection is left as it was.
DbSettingResult ChangeDatabaseConnection(const QString& current, const QString& edited, IniFile& settings, TDM& dm,
                                         Prompter* prompter, QWidget* parent, const Language& lang,
                                         const QString& infoCaption);

}  // namespace quorvel
