#pragma once
// The export command of the record tab: the export fields on the ribbon
// (E_Format, E_Field, E_DTFormat, E_ULength, E_Space, E_SLength), their stored
// settings in [ExportSetting], and S_Export, which writes the records of the
// last record query as a text, CSV or workbook file.
//
// Finds those fields, S_Export and the progress bar PB_ in the window by their
// object names and fills the lists. The run reads the query's snapshot on a
// cursor of its own, so a tab change that closes the grid's query cannot cut
// it short; the stop button ends it through the running flag.

#include "Database.h"
#include "ExportRun.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QProgressBar;

namespace quorvel {

class RecordQuery;

class ExportCommand : public QObject {
    Q_OBJECT

public:
    ExportCommand(TDM& dm, const Language& lang, Prompter* prompter, const RecordQuery& query, QWidget* window);

    // The main window's running flag: `begin` sets it (and enables the stop
    // button), `running` reads it, `end` clears it (and disables the button).
    // Without them the run is stopped only by stop().
    struct OperationHooks {
        std::function<void()> begin;
        std::function<bool()> running;
        std::function<void()> end;
    };
    void setOperationHooks(OperationHooks hooks) { hooks_ = std::move(hooks); }
    // The save dialog: gets the filter text, gives the chosen name or "" when
    // cancelled. The real file dialog when not set.
    void setFileNameAsker(std::function<QString(const QString& filter)> asker) { askFileName_ = std::move(asker); }

    // The controls' current state as the export and the settings file see it.
    ExportOptions options() const;
    ExportSettings settings() const;
    int fieldMask() const;
    void setFieldMask(int mask);
    bool isRunning() const { return running_; }

public slots:
    void loadExportSettings();
    void saveExportSettings();
    void S_ExportClick();
    void E_FormatChange(int index);
    // Ends a running export before its next record.
    void stop() { stopRequested_ = true; }

private:
    QString infoCaption() const;
    QString chooseFileName(int format);
    bool keepGoing(qint64 written);

    TDM& dm_;
    const Language& lang_;
    Prompter* prompter_;
    const RecordQuery& query_;
    QWidget* window_;
    QComboBox* E_Format = nullptr;
    QComboBox* E_Field = nullptr;
    QComboBox* E_DTFormat = nullptr;
    QLineEdit* E_ULength = nullptr;
    QComboBox* E_Space = nullptr;
    QLineEdit* E_SLength = nullptr;
    QAction* S_Export = nullptr;
    QProgressBar* PB_ = nullptr;
    OperationHooks hooks_;
    std::function<QString(const QString&)> askFileName_;
    std::atomic_bool stopRequested_ = false;
    bool running_ = false;
    QElapsedTimer sincePump_;
};

}  // namespace quorvel
