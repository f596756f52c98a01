/*
 * Lists a terminal's comparison pictures, downloads or deletes them on request and shows the one
 * stored for the selected row. The rows live in the caller's table; the grid model relays that
 * table's change signals and reads through it. An operation goes through begin(), one call on the
 * terminal, and finish(), which is reached from the closing callback, or from the click handler
 * itself when the call could not start. While busy_ is set, further operations are refused and a
 * close is put off until finish().
 */
#include "FrmAttPic.h"

#include "ComparePictures.h"
#include "CountCommands.h"
#include "LanguageUi.h"
#include "SqlGridModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

struct GridColumn {
    const char* caption;
    int width;
};

// Captions and widths stand in the order of the enum below; a column moved in one must move in the
// other, as data() answers by enum value and the header by position here.
const GridColumn kColumns[6] = {
    {"序号", 50}, {"编号", 70}, {"姓名", 100}, {"时间", 130}, {"已获取", 62}, {"秒数", 60},
};

// Counted from 0, so kTaken is 4 and kUSecond is 5. The count of 6 is also written out in
// columnNames() and columnCount().
enum { kLsh, kUcode, kUname, kUtime, kTaken, kUSecond };

constexpr MessageText kListFailed{"Msg178", "获取比对图像信息失败"};
constexpr MessageText kAskReadFiles{"Msg185", " 确定要读取选中记录的图像吗？"};
constexpr MessageText kFileFailed{"Msg186", "读取图像失败！"};
constexpr MessageText kFilesRead{"Msg187", "读取图像完成！"};
constexpr MessageText kAskDeleteAll{"Msg181", " 确定要删除所有的图像吗？"};
constexpr MessageText kDeleteFailed{"Msg182", "删除图像失败！"};
constexpr MessageText kDeleted{"Msg183", "删除图像完成！"};
constexpr MessageText kAskDeleteSelected{"Msg184", " 确定要删除选中的图像吗？"};

}  // namespace

// ---------------------------------------------------------------- grid model

AttPicGridModel::AttPicGridModel(TMemAttPic& rows, QString folder, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), folder_(std::move(folder))
{
    for (const GridColumn& c : kColumns)
        captions_ << QString::fromUtf8(c.caption);
    // The rows are MemAttPic's, one for one.
    connect(&rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // Each begin call needs its end call from the matching signal; a broken pair leaves the views
    // out of step with the rows.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(&rows_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(&rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    // The table's own columns need not line up with the grid's, so a change is widened to whole
    // rows: one in row 3 is passed on as columns 0 to 5 of row 3.
    connect(&rows_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
    });
}

QStringList AttPicGridModel::columnNames()
{
    return SqlGridModel::ColumnNames(QStringLiteral("cxGrid1DBTableView1Column"), 6);
}

int AttPicGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_.rowCount();
}

int AttPicGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant AttPicGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MemAttPicRow& r = rows_.at(index.row());
    // Roles other than the check state get an empty value here, so the cell shows a box without
    // text.
    if (index.column() == kTaken) {
        if (role != Qt::CheckStateRole)
            return {};
        const QString file = CompareImageFile(folder_, r);
        return !file.isEmpty() && QFile::exists(file) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case kLsh: return r.Lsh;
    case kUcode: return r.Ucode;
    case kUname: return r.Uname;
    case kUtime: return r.Utime;
    case kUSecond: return r.USecond;
    default: return {};
    }
}

QVariant AttPicGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool AttPicGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= captions_.size())
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// ---------------------------------------------------------------- dialog

TFrmAttPic::TFrmAttPic(TMemAttPic& rows, CompareImageTerminal& terminal, QString folder, Prompter* prompter,
                       const Language& lang, const TFontSet& font, QString infoCaption, QString confirmCaption,
                       QWidget* parent)
    : QDialog(parent),
      rows_(rows),
      terminal_(terminal),
      folder_(std::move(folder)),
      prompter_(prompter),
      lang_(lang),
      font_(font),
      infoCaption_(std::move(infoCaption)),
      confirmCaption_(std::move(confirmCaption))
{
    setObjectName(QStringLiteral("FrmAttPic"));
    setWindowTitle(QStringLiteral("比对图像管理"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    cxGrid1 = named(new QTableView(this), "cxGrid1");
    model_ = new AttPicGridModel(rows_, folder_, this);
    QList<int> widths;
    for (const GridColumn& c : kColumns)
        widths << c.width;
    SetUpGrid(cxGrid1, model_, AttPicGridModel::columnNames(), widths);
    cxGrid1->setColumnHidden(kUSecond, true);
    cxGrid1->setFixedSize(446, 466);

    S_ReadInfo = named(new QPushButton(QStringLiteral("获取比对图像信息"), this), "S_ReadInfo");
    S_ReadFile = named(new QPushButton(QStringLiteral("获取选择记录的图像文件"), this), "S_ReadFile");
    S_Delall = named(new QPushButton(QStringLiteral("删除全部图像"), this), "S_Delall");
    S_Delsel = named(new QPushButton(QStringLiteral("删除选择的图像"), this), "S_Delsel");
    auto* panel = named(new QFrame(this), "Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Image1 = named(new QLabel(panel), "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFixedSize(320, 240);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(Image1);
    PB_ = named(new QProgressBar(this), "PB_");
    PB_->setTextVisible(false);
    PB_->setStyleSheet(QStringLiteral("QProgressBar#PB_::chunk { background: blue; }"));

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {S_ReadInfo, S_ReadFile, S_Delall, S_Delsel})
        side->addWidget(b);
    side->addWidget(panel);
    side->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(cxGrid1, 0, 0);
    grid->addLayout(side, 0, 1);
    grid->addWidget(PB_, 1, 0, 1, 2);
    setFixedSize(792, 528);

    connect(S_ReadInfo, &QPushButton::clicked, this, &TFrmAttPic::S_ReadInfoClick);
    connect(S_ReadFile, &QPushButton::clicked, this, &TFrmAttPic::S_ReadFileClick);
    connect(S_Delall, &QPushButton::clicked, this, &TFrmAttPic::S_DelallClick);
    connect(S_Delsel, &QPushButton::clicked, this, &TFrmAttPic::S_DelselClick);
    connect(cxGrid1, &QAbstractItemView::clicked, this, &TFrmAttPic::cxGrid1DBTableView1CellClick);
    FormShow();
}

TFrmAttPic::~TFrmAttPic()
{
    // The list lives with the dialog: empty at the next opening.
    rows_.clear();
}

QString TFrmAttPic::msg(const MessageText& m) const
{
    return lang_.message(QLatin1String(m.key), QString::fromUtf8(m.text));
}

void TFrmAttPic::info(const MessageText& m)
{
    prompter_->info(this, infoCaption_, msg(m));
}

bool TFrmAttPic::confirm(const MessageText& m)
{
    return prompter_->confirm(this, confirmCaption_, msg(m));
}

void TFrmAttPic::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
}

QList<int> TFrmAttPic::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : cxGrid1->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model promises no order. Sorting makes downloads and deletions run from the
    // top of the grid down.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFrmAttPic::begin(QPushButton* button, int steps)
{
    // Zero steps leaves the gauge alone: reading the list sets the maximum as it reports, and
    // deleting everything reports no progress.
    if (steps > 0) {
        PB_->setMaximum(steps);
        PB_->setValue(0);
    }
    busy_ = true;
    button->setEnabled(false);
    // Override cursors stack, so each begin() needs exactly one end(), or the wait cursor stays
    // for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFrmAttPic::end(QPushButton* button)
{
    busy_ = false;
    QApplication::restoreOverrideCursor();
    button->setEnabled(true);
    // Repainting makes the view ask data() again, so pictures just downloaded get their check mark
    // though no row has changed.
    cxGrid1->viewport()->update();
}

bool TFrmAttPic::mayClose()
{
    if (!busy_)
        return true;
    // The running operation ends first; the dialog closes with its end.
    closePending_ = true;
    // closePending_ is set before this call, so finish() sees the wish to close even if the
    // operation should end inside it.
    terminal_.stop();
    return false;
}

void TFrmAttPic::closeEvent(QCloseEvent* event)
{
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

// Escape comes here, and so does finish() for a postponed close; by then busy_ is false and
// mayClose() lets it through.
void TFrmAttPic::reject()
{
    if (mayClose())
        QDialog::reject();
}

void TFrmAttPic::finish(QPushButton* button, bool ok, const MessageText* done, const MessageText& failed)
{
    // end() comes first: it takes the wait cursor away before a message box opens, and it clears
    // busy_, without which the reject() below would only postpone the close again.
    end(button);
    if (!ok)
        info(failed);
    else if (done)
        info(*done);
    emit operationDone();
    if (closePending_)
        reject();
}

void TFrmAttPic::S_ReadInfoClick()
{
    if (busy_)
        return;
    begin(S_ReadInfo);
    // List and picture are emptied before the request, so after a failure the grid shows just what
    // this attempt brought.
    rows_.clear();
    Image1->clear();
    PB_->setValue(0);
    const bool started = terminal_.readList(
        [this](int position, int maximum) {
            // The maximum is set before the value because QProgressBar ignores a value outside its
            // current range.
            PB_->setMaximum(maximum);
            PB_->setValue(position);
        },
        [this](bool ok, const QList<MemAttPicRow>& rows) {
            // The rows of the pages read before a failure stay listed.
            for (const MemAttPicRow& r : rows)
                rows_.append(r);
            finish(S_ReadInfo, ok, nullptr, kListFailed);
        });
    // A request that could not be made is taken to call neither callback, so the handler itself
    // has to undo begin(); otherwise the dialog would stay busy and its button disabled.
    if (!started)
        finish(S_ReadInfo, false, nullptr, kListFailed);
}

void TFrmAttPic::S_ReadFileClick()
{
    const QList<int> selected = selectedRows();
    if (busy_ || selected.isEmpty() || !confirm(kAskReadFiles))
        return;
    QList<CompareImageJob> jobs;
    for (int i : selected) {
        const MemAttPicRow& r = rows_.at(i);
        // A row without a key still gives a job, with an empty key, so there is one job per
        // selected row and the gauge matches: 3 rows selected, maximum 3.
        jobs.append({CompareImageRowKey(r).value_or(QString()), CompareImageFile(folder_, r)});
    }
    begin(S_ReadFile, static_cast<int>(jobs.size()));
    const bool started = terminal_.readPictures(
        jobs, [this](int position, int) { PB_->setValue(position); },
        [this](bool ok, int) { finish(S_ReadFile, ok, &kFilesRead, kFileFailed); });
    if (!started)
        finish(S_ReadFile, false, &kFilesRead, kFileFailed);
}

void TFrmAttPic::S_DelselClick()
{
    const QList<int> selected = selectedRows();
    if (busy_ || selected.isEmpty() || !confirm(kAskDeleteSelected))
        return;
    QStringList keys;
    QList<int> lsh;  // rows are found again by their number, whatever changed meanwhile
    for (int i : selected) {
        const MemAttPicRow& r = rows_.at(i);
        // keys and lsh are filled side by side, so position k in both is the same picture.
        keys << CompareImageRowKey(r).value_or(QString());
        lsh << r.Lsh;
    }
    begin(S_Delsel, static_cast<int>(keys.size()));
    // Keys are deleted in list order, so the first `deleted` entries of lsh are the ones gone:
    // with numbers 4, 7 and 9 and deleted at 2, the rows of 4 and 7 are removed and 9 stays, even
    // when ok is false.
    const bool started = terminal_.deletePictures(
        keys, [this](int position, int) { PB_->setValue(position); },
        [this, lsh](bool ok, int deleted) {
            // Exactly the pictures the terminal deleted leave the list.
            for (int k = 0; k < deleted && k < lsh.size(); ++k)
                rows_.remove(rows_.locate(&MemAttPicRow::Lsh, lsh[k]));
            finish(S_Delsel, ok, &kDeleted, kDeleteFailed);
        });
    if (!started)
        finish(S_Delsel, false, &kDeleted, kDeleteFailed);
}

void TFrmAttPic::S_DelallClick()
{
    if (busy_ || !confirm(kAskDeleteAll))
        return;
    begin(S_Delall);
    // One key stands for all pictures, so there are no steps to count and the progress callback is
    // left empty.
    const bool started = terminal_.deletePictures({QString::fromLatin1(kAllCompareImages)}, {}, [this](bool ok, int) {
        // Emptied whether the terminal deleted them or not: the list is read again.
        rows_.clear();
        Image1->clear();
        finish(S_Delall, ok, &kDeleted, kDeleteFailed);
    });
    if (!started) {
        rows_.clear();
        finish(S_Delall, false, &kDeleted, kDeleteFailed);
    }
}

void TFrmAttPic::cxGrid1DBTableView1CellClick()
{
    // This goes by the selection, not by the clicked cell: with no row or several rows selected,
    // the picture is cleared.
    const QList<int> selected = selectedRows();
    if (selected.size() != 1) {
        Image1->clear();
        return;
    }
    const QString file = CompareImageFile(folder_, rows_.at(selected.first()));
    QPixmap picture;
    // The picture comes from the local file, not from the terminal, so a row not yet downloaded,
    // or a file that does not load, clears the label instead of leaving the previous row's
    // picture.
    if (!file.isEmpty() && QFile::exists(file) && picture.load(file))
        Image1->setPixmap(picture);
    else
        Image1->clear();
}

}  // namespace quorvel
