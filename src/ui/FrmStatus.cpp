/*
 * Edits the status rows in a grid and hands the table over for sending. StatusGridModel works on
 * its own copy of the rows: load() fills it from the data module's query, and setData() writes an
 * edit to the table before changing the copy. TFrmStatus builds the view around that model and
 * loads it through FormShow() at the end of construction. Closing goes through done(), where
 * FormClose() clears the query and has the status table loaded again. Both classes use the same
 * dm_, and database errors go to prompter_ when there is one.
 */
#include "FrmStatus.h"

#include "LanguageUi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The order is shared by captions_, the names under kColumnNamesProperty and the column widths, so
// a new column has to be added to all of them. ColumnCount stands last and thus equals 3.
enum Column { ColId, ColChar, ColText, ColumnCount };

// An editor never takes more characters than the column holds.
class LimitedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class picks the editor by the value's type, and a limit is set where that is a line
    // edit. setData() tests the length again, since it can be called without an editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(StatusGridModel::maxLength(index.column()));
        return editor;
    }
};

}  // namespace

// captions_ needs one text per column. These are the starting texts; setHeaderData() can replace
// them.
StatusGridModel::StatusGridModel(TDM& dm, Prompter* prompter, QString infoCaption, QObject* parent)
    : QAbstractTableModel(parent), dm_(dm), prompter_(prompter), infoCaption_(std::move(infoCaption)),
      captions_{QStringLiteral("状态值"), QStringLiteral("表示字符"), QStringLiteral("状态描述说明")}
{
}

bool StatusGridModel::load()
{
    // The reset is closed on failure too, so views are told about the emptied list and do not keep
    // stale rows.
    beginResetModel();
    rows_.clear();
    const bool ok = dm_.openQryStatus();
    if (ok) {
        QSqlQueryModel& q = dm_.QryStatus;
        // QSqlQueryModel may fetch a result in portions, and rowCount() counts just the rows
        // fetched so far. Without this loop a long table could be cut short.
        while (q.canFetchMore())
            q.fetchMore();
        for (int i = 0; i < q.rowCount(); ++i) {
            const QSqlRecord r = q.record(i);
            // Fields are read by name, so their order in the query does not matter. A NULL becomes
            // 0 or an empty text.
            rows_.append({r.value(QStringLiteral("Statusid")).toInt(), r.value(QStringLiteral("StatusChar")).toString(),
                          r.value(QStringLiteral("StatusText")).toString()});
        }
    }
    endResetModel();
    return ok;
}

int StatusGridModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent has to report zero rows; columnCount()
    // follows the same rule.
    return parent.isValid() ? 0 : int(rows_.size());
}

int StatusGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StatusGridModel::data(const QModelIndex& index, int role) const
{
    // Display and edit roles share one value, so an editor opens with the text the cell shows. The
    // row is not checked against rows_, so the index has to come from this model.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row& r = rows_[index.row()];
    switch (index.column()) {
    case ColId: return r.id;
    case ColChar: return r.statusChar;
    case ColText: return r.statusText;
    default: return {};
    }
}

QVariant StatusGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Stores the caption in captions_, where headerData() finds it, so column titles can be changed
// from outside the model.
bool StatusGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= captions_.size())
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags StatusGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() != ColId)
        f |= Qt::ItemIsEditable;
    return f;
}

// The limit is compared with QString::size(), which counts UTF-16 units: a character outside the
// basic plane counts as two and fills ColChar by itself. The id column gets 0.
int StatusGridModel::maxLength(int column)
{
    return column == ColChar ? 2 : column == ColText ? 50 : 0;
}

bool StatusGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() == ColId)
        return false;
    const QString text = value.toString();
    if (text.size() > maxLength(index.column()))
        return false;
    // Works on a copy, so a refused write leaves rows_ as it was.
    Row r = rows_[index.row()];
    (index.column() == ColChar ? r.statusChar : r.statusText) = text;
    if (!dm_.updateStatus(r.id, r.statusChar, r.statusText)) {
        // The grid keeps what the table keeps.
        if (prompter_)
            prompter_->error(nullptr, infoCaption_, dm_.lastError());
        return false;
    }
    rows_[index.row()] = r;
    emit dataChanged(index, index);
    return true;
}

// dm and lang are kept as references and prompter as a plain pointer, so all three have to outlive
// the dialog.
TFrmStatus::TFrmStatus(TDM& dm, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
                       std::function<void()> sendToTerminals, QWidget* parent)
    : QDialog(parent), dm_(dm), prompter_(prompter), lang_(lang), font_(font), infoCaption_(std::move(infoCaption)),
      send_(std::move(sendToTerminals))
{
    setObjectName(QStringLiteral("FrmStatus"));
    setWindowTitle(QStringLiteral("状态设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Image1 = named(new QLabel(this), "Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Label1 = named(new QLabel(QStringLiteral("必须由小到大按顺序进行设置！"), this), "Label1");
    grid_ = new StatusGridModel(dm_, prompter_, infoCaption_, this);
    cxGrid1 = named(new QTableView(this), "cxGrid1");
    cxGrid1->setModel(grid_);
    // A view does not take ownership of its delegate, so the grid is given as parent to have it
    // deleted.
    cxGrid1->setItemDelegate(new LimitedDelegate(cxGrid1));
    cxGrid1->setProperty(kColumnNamesProperty,
                         QStringList{QStringLiteral("cxGrid1DBTableView1Statusid"),
                                     QStringLiteral("cxGrid1DBTableView1StatusChar"),
                                     QStringLiteral("cxGrid1DBTableView1StatusText")});
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setSectionsMovable(false);
    cxGrid1->setSortingEnabled(false);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Widths can be set here because setModel() has already created the header's sections.
    cxGrid1->setColumnWidth(ColId, 80);
    cxGrid1->setColumnWidth(ColChar, 100);
    cxGrid1->setColumnWidth(ColText, 182);
    cxGrid1->setMinimumSize(80 + 100 + 182 + 24, 360);
    S_Set = named(new QPushButton(QStringLiteral("更新到选择的终端"), this), "S_Set");

    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_Set);
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addLayout(top);
    column->addWidget(cxGrid1);
    column->addLayout(buttons);

    connect(S_Set, &QPushButton::clicked, this, &TFrmStatus::S_SetClick);
    FormShow();
}

void TFrmStatus::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    QFont f = Label1->font();
    f.setFamily(font_.FontName);
    // setPointSize() needs a positive size, so with 0 or less the label keeps the size it has.
    if (font_.FontSize > 0)
        f.setPointSize(font_.FontSize);
    Label1->setFont(f);
    if (!grid_->load() && prompter_)
        prompter_->error(this, infoCaption_, dm_.lastError());
}

void TFrmStatus::S_SetClick()
{
    // The batch takes the table as it is now and runs on in the main window,
    // where its progress and stop button are.
    S_Set->setEnabled(false);
    if (send_)
        send_();
    S_Set->setEnabled(true);
    // Ends in done() and so in FormClose(), after send_() has returned.
    accept();
}

void TFrmStatus::done(int result)
{
    // Runs before the base class hides the dialog, so an error message still has a visible parent.
    FormClose();
    QDialog::done(result);
}

void TFrmStatus::FormClose()
{
    // done() may be called more than once; the flag lets the reload and its possible error message
    // happen a single time.
    if (closed_)
        return;
    closed_ = true;
    // The grid is not affected, as the model shows its own copy in rows_.
    dm_.QryStatus.clear();
    // Statuses without a row get their defaults; the cache then holds all 16.
    if (!dm_.loadStatusTable() && prompter_)
        prompter_->error(this, infoCaption_, dm_.lastError());
}

}  // namespace quorvel
