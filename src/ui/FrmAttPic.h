#pragma once
// The comparison pictures dialog: the list of the pictures the selected
// terminal keeps, the download of the selected ones into AttPic, the picture
// of the clicked row, and deleting the selected or all pictures.
//
// The dialog never talks to the terminal itself: each button hands one
// request to a CompareImageTerminal (the terminal held for the dialog's life)
// and takes its end; the window keeps handling events meanwhile and the
// button that started it stays disabled.

#include "Commands.h"
#include "Language.h"
#include "MemTables.h"
#include "Prompter.h"
#include "Settings.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace quorvel {

// One picture to download: its key and the file it goes to.
struct CompareImageJob {
    QString key;
    QString file;
};

// What the dialog asks of its terminal. Each call is one request, false when
// it could not be made (the terminal is no longer held); `progress` and
// `done` come on the GUI thread, `done` last.
class CompareImageTerminal {
public:
    using Progress = std::function<void(int position, int maximum)>;
    virtual ~CompareImageTerminal() = default;
    // The count and the list; the rows read before a failure come too.
    virtual bool readList(Progress progress, std::function<void(bool ok, const QList<MemAttPicRow>& rows)> done) = 0;
    // The pictures one after the other, each into its file; `saved` counts
    // those done before a failure (their files stay).
    virtual bool readPictures(const QList<CompareImageJob>& jobs, Progress progress,
                              std::function<void(bool ok, int saved)> done) = 0;
    // Deletes by key, one after the other; `deleted` counts those done before a failure.
    virtual bool deletePictures(const QStringList& keys, Progress progress,
                                std::function<void(bool ok, int deleted)> done) = 0;
    // Asks the request running to end after its current exchange; the
    // terminal is given back with it.
    virtual void stop() = 0;
};

// The grid's six columns over MemAttPic: Lsh, Ucode, Uname, Utime, a drawn
// "已获取" (the check state says whether the picture's file exists, looked up
// at each paint) and the hidden USecond.
class AttPicGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    AttPicGridModel(TMemAttPic& rows, QString folder, QObject* parent = nullptr);

    static QStringList columnNames();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    TMemAttPic& rows_;
    QString folder_;
    QStringList captions_;
};

class TFrmAttPic : public QDialog {
    Q_OBJECT

public:
    // folder: the AttPic folder of the program.
    TFrmAttPic(TMemAttPic& rows, CompareImageTerminal& terminal, QString folder, Prompter* prompter,
               const Language& lang, const TFontSet& font, QString infoCaption, QString confirmCaption,
               QWidget* parent = nullptr);
    ~TFrmAttPic() override;

    QTableView* cxGrid1 = nullptr;
    QPushButton* S_ReadInfo = nullptr;
    QPushButton* S_ReadFile = nullptr;
    QPushButton* S_Delall = nullptr;
    QPushButton* S_Delsel = nullptr;
    QLabel* Image1 = nullptr;
    QProgressBar* PB_ = nullptr;

    // An operation of the dialog is running.
    bool busy() const { return busy_; }

public slots:
    void FormShow();
    void S_ReadInfoClick();
    void S_ReadFileClick();
    void S_DelallClick();
    void S_DelselClick();
    void cxGrid1DBTableView1CellClick();

signals:
    // The operation a button started has ended and the dialog has taken its end.
    void operationDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QString msg(const MessageText& m) const;
    // The selected rows in grid order, as positions in MemAttPic.
    QList<int> selectedRows() const;
    // The button that started an operation is disabled while it runs; steps > 0 sets the gauge.
    void begin(QPushButton* button, int steps = 0);
    void end(QPushButton* button);
    // The end of an operation: its box (none for a success without `done`),
    // then a close asked for meanwhile.
    void finish(QPushButton* button, bool ok, const MessageText* done, const MessageText& failed);
    void info(const MessageText& m);
    bool confirm(const MessageText& m);
    // Ends the dialog once nothing runs any more.
    bool mayClose();

    TMemAttPic& rows_;
    CompareImageTerminal& terminal_;
    QString folder_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    QString confirmCaption_;
    AttPicGridModel* model_ = nullptr;
    bool busy_ = false;
    bool closePending_ = false;
};

}  // namespace quorvel
