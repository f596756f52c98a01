/*
 * Runs the dialog that lists, adds and deletes a terminal's short messages, without touching the
 * link itself: requests leave through the hooks and the answers come back as callbacks. A click
 * handler checks the input, calls setBusy(true) and starts one request; the callback first tests a
 * QPointer to the dialog, then starts the next request or calls setBusy(false) and reports.
 * Reading fetches the index and then the texts one after another, and deleting a selection is
 * chained the same way. The rows live in the caller's table, and the grid shows them through a
 * sorting proxy, so grid rows and table positions are different numbers.
 */
#include "FrmMessage.h"

#include "LanguageUi.h"
#include "ModelFeatures.h"
#include "TerminalText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

// Feature number that FormShow asks HasModelFeature about before it lowers the length limit of the
// text field.
constexpr int kUtf8Feature = 7;

// The message table as the grid shows it: sorted by slot, without the row
// key and the department, each column with its caption.
class MessageGridModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // field is looked up with TMemMessage::fieldIndex, name is the key under which the caption is
    // translated, and caption is the UTF-8 text shown until setHeaderData replaces it.
    struct Column {
        const char* field;
        const char* name;
        const char* caption;
        int width;
    };
    // In the grid's order.
    static const QList<Column>& columns()
    {
        // The order of the entries is the left-to-right order of the grid; the constructor moves
        // the header sections to match. Being static, the list outlives every call, so columnOf
        // may hand out pointers into it.
        static const QList<Column> c{
            {"Message_id", "cxGrid1DBTableView1Column1", "序号", 50},
            {"Message_Flag", "cxGrid1DBTableView1Column2", "类型", 70},
            {"Ucode", "cxGrid1DBTableView1Column3", "编号", 60},
            {"Uname", "cxGrid1DBTableView1Column4", "姓名", 80},
            {"Message_SDate", "cxGrid1DBTableView1Column5", "开始日期", 80},
            {"Message_EDate", "cxGrid1DBTableView1Column6", "结束日期", 80},
            {"Message_Text", "cxGrid1DBTableView1Column7", "消息内容", 286},
        };
        return c;
    }

    // The grid column of a column of this model.
    static const Column* columnOf(int sourceColumn)
    {
        for (const Column& c : columns()) {
            if (TMemMessage::fieldIndex(QLatin1String(c.field)) == sourceColumn)
                return &c;
        }
        // Null marks a table column the grid leaves out; filterAcceptsColumn rests on this.
        return nullptr;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            // A translated caption wins over the built-in one.
            if (captions_.contains(section))
                return captions_.value(section);
            if (const Column* c = columnOf(sourceColumnOf(section)))
                return QString::fromUtf8(c->caption);
        }
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return false;
        // The caption stays in this proxy, keyed by the grid's section, so the caller's table
        // keeps its own headers. The key holds as long as the set of accepted columns does not
        // change.
        captions_.insert(section, value.toString());
        emit headerDataChanged(orientation, section, section);
        return true;
    }

    // The source column of a column of this model, also while it has no rows.
    int sourceColumnOf(int section) const
    {
        // Counts the accepted columns up to the wanted one. With source columns 0 to 3 and column
        // 1 rejected, section 1 gives 2: column 0 raises shown to 0, column 1 is skipped, column 2
        // raises it to 1. The result is -1 without a source model or for a section past the end.
        int shown = -1;
        for (int c = 0; sourceModel() && c < sourceModel()->columnCount(); ++c) {
            if (filterAcceptsColumn(c, {}) && ++shown == section)
                return c;
        }
        return -1;
    }

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override
    {
        return columnOf(sourceColumn) != nullptr;
    }

private:
    QHash<int, QString> captions_;
};

}  // namespace

// The table and the language are kept as references and the prompter as a plain pointer, so these
// three must outlive the dialog.
TFrmMessage::TFrmMessage(Hooks hooks, TMemMessage& table, const QString& model, Prompter* prompter,
                         const Language& lang, const TFontSet& font, QString infoCaption, QString confirmCaption,
                         QWidget* parent)
    : THeldDialog(parent), hooks_(std::move(hooks)), table_(table), model_(model), prompter_(prompter), lang_(lang),
      font_(font), infoCaption_(std::move(infoCaption)), confirmCaption_(std::move(confirmCaption))
{
    setObjectName(QStringLiteral("FrmMessage"));
    setWindowTitle(QStringLiteral("消息管理(适应于XJ844)"));
    // Returns the widget it was given, so creating, naming and storing fit in one expression. The
    // object names matter: FormShow reads the items of E_Flag under "FrmMessage" and
    // "E_Flag.Items.Text".
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("消息类型："), this), "Label1");
    E_Flag = named(new QComboBox(this), "E_Flag");
    E_Flag->addItems({QStringLiteral("私人消息"), QStringLiteral("公共消息")});
    Label1->setBuddy(E_Flag);
    Label2 = named(new QLabel(QStringLiteral("员工编号："), this), "Label2");
    E_Userid = named(new QLineEdit(this), "E_Userid");
    // Six digits at most, so the conversion to a number in S_AddClick cannot overflow. The pattern
    // also accepts an empty field, which S_AddClick checks itself.
    E_Userid->setMaxLength(6);
    // Digits only, as typed.
    E_Userid->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), E_Userid));
    Label2->setBuddy(E_Userid);
    Label3 = named(new QLabel(QStringLiteral("开始日期："), this), "Label3");
    S_Date = named(new QDateEdit(this), "S_Date");
    S_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    S_Date->setCalendarPopup(true);
    Label3->setBuddy(S_Date);
    Label4 = named(new QLabel(QStringLiteral("结束日期："), this), "Label4");
    E_Date = named(new QDateEdit(this), "E_Date");
    E_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    E_Date->setCalendarPopup(true);
    Label4->setBuddy(E_Date);
    Label5 = named(new QLabel(QStringLiteral("消息内容："), this), "Label5");
    E_Text = named(new QLineEdit(this), "E_Text");
    // This limit counts characters while the constant counts bytes, so text in a multi-byte
    // encoding can still be too long; S_AddClick measures the encoded bytes.
    E_Text->setMaxLength(kMessageTextBytes);
    Label5->setBuddy(E_Text);
    S_Add = named(new QPushButton(QStringLiteral("增加消息"), this), "S_Add");
    S_Read = named(new QPushButton(QStringLiteral("读取消息"), this), "S_Read");
    Label6 = named(new QLabel(QStringLiteral("消息列表："), this), "Label6");

    cxGrid1 = named(new QTableView(this), "cxGrid1");
    auto* grid = new MessageGridModel(this);
    grid->setSourceModel(&table_);
    grid->setSortCaseSensitivity(Qt::CaseInsensitive);
    grid->sort(TMemMessage::fieldIndex(QStringLiteral("Message_id")), Qt::AscendingOrder);
    sorted_ = grid;
    cxGrid1->setModel(grid);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click on a header leaves the order as it is.
    cxGrid1->setSortingEnabled(false);
    cxGrid1->setAlternatingRowColors(false);
    {
        // The grid's columns in their order; the names address their captions in the language file.
        QStringList names;
        // The names are gathered in section order, which follows the table, not the display order.
        // columnOf cannot return null here, because a column without an entry is filtered out of
        // the grid model.
        for (int section = 0; section < grid->columnCount(); ++section)
            names << QLatin1String(MessageGridModel::columnOf(grid->sourceColumnOf(section))->name);
        cxGrid1->setProperty(kColumnNamesProperty, names);
        QHeaderView* header = cxGrid1->horizontalHeader();
        const auto& columns = MessageGridModel::columns();
        for (int visual = 0; visual < columns.size(); ++visual) {
            const int section = static_cast<int>(names.indexOf(QLatin1String(columns[visual].name)));
            // moveSection takes visual positions, hence the visualIndex call. Filling from the
            // left keeps finished places intact: for sections A, B, C wanted as C, A, B, the first
            // step moves C from 2 to 0 and the other two are already in place.
            header->moveSection(header->visualIndex(section), visual);
            header->resizeSection(section, columns[visual].width);
        }
    }
    PB_ = named(new QProgressBar(this), "PB_");
    PB_->setValue(0);
    S_Delall = named(new QPushButton(QStringLiteral("删除全部消息"), this), "S_Delall");
    S_Delsel = named(new QPushButton(QStringLiteral("删除选择的消息"), this), "S_Delsel");

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(E_Flag, 0, 1);
    fields->addWidget(Label2, 0, 2);
    fields->addWidget(E_Userid, 0, 3);
    fields->addWidget(Label3, 1, 0);
    fields->addWidget(S_Date, 1, 1);
    fields->addWidget(Label4, 1, 2);
    fields->addWidget(E_Date, 1, 3);
    fields->addWidget(Label5, 2, 0);
    fields->addWidget(E_Text, 2, 1, 1, 3);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    auto* topButtons = new QVBoxLayout;
    topButtons->addWidget(S_Add);
    topButtons->addWidget(S_Read);
    top->addLayout(topButtons);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(PB_, 1);
    bottom->addWidget(S_Delall);
    bottom->addWidget(S_Delsel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(Label6);
    column->addWidget(cxGrid1, 1);
    column->addLayout(bottom);
    resize(760, 560);

    connect(E_Flag, &QComboBox::currentIndexChanged, this, &TFrmMessage::E_FlagChange);
    connect(S_Add, &QPushButton::clicked, this, &TFrmMessage::S_AddClick);
    connect(S_Read, &QPushButton::clicked, this, &TFrmMessage::S_ReadClick);
    connect(S_Delsel, &QPushButton::clicked, this, &TFrmMessage::S_DelselClick);
    connect(S_Delall, &QPushButton::clicked, this, &TFrmMessage::S_DelallClick);
    // Comes last because it translates and fills the widgets built above and needs the column
    // names set on the grid.
    FormShow();
}

// The child widgets and the grid model are destroyed later, by the base class, so the model still
// sees the table being emptied.
TFrmMessage::~TFrmMessage()
{
    // The list is empty the next time the dialog opens.
    table_.clear();
}

QString TFrmMessage::msg(const char* key, const char* text) const
{
    return lang_.message(QLatin1String(key), QString::fromUtf8(text));
}

// Puts the form in its starting state: translated texts, private message chosen, both dates today.
void TFrmMessage::FormShow()
{
    ApplyLanguageToForm(this, lang_, font_);
    {
        QStringList items;
        for (int i = 0; i < E_Flag->count(); ++i)
            items << E_Flag->itemText(i);
        // The present items serve as the default, joined the way the language file holds a list.
        // Turning CR LF into LF first lets the split below accept either line ending.
        QString text = lang_.ReadLangString(QStringLiteral("FrmMessage"), QStringLiteral("E_Flag.Items.Text"),
                                            items.join(QStringLiteral("\r\n")));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Without the block, clear() would report index -1 to E_FlagChange, which takes its public
        // branch and would leave "0" in the staff number.
        const QSignalBlocker block(E_Flag);
        E_Flag->clear();
        E_Flag->addItems(text.split(u'\n'));
        E_Flag->setCurrentIndex(0);
    }
    S_Date->setDate(QDate::currentDate());
    E_Date->setDate(QDate::currentDate());
    // Chinese text in UTF-8 takes three bytes a character.
    if (HasModelFeature(model_, kUtf8Feature) && lang_.current().toUpper() == QLatin1String("CHINESE"))
        E_Text->setMaxLength(32);
}

// Index 0 is a private message and needs a staff number. A public one carries the number 0, which
// S_AddClick accepts without asking the database.
void TFrmMessage::E_FlagChange(int index)
{
    if (index == 0) {
        E_Userid->setEnabled(true);
    } else {
        E_Userid->setText(QStringLiteral("0"));
        E_Userid->setEnabled(false);
    }
}

// The staff number comes back only for a private message; otherwise the end of a request would
// undo what E_FlagChange disabled.
void TFrmMessage::enableControls(bool enabled)
{
    // One request at a time; nothing the dialog holds changes meanwhile.
    for (QWidget* w : std::initializer_list<QWidget*>{E_Flag, E_Userid, S_Date, E_Date, E_Text, S_Add, S_Read, cxGrid1,
                                                      S_Delall, S_Delsel})
        w->setEnabled(enabled && (w != E_Userid || E_Flag->currentIndex() == 0));
}

// Checks one field after another and stops at the first failure, with the focus on that field;
// nothing is sent until all checks pass.
void TFrmMessage::S_AddClick()
{
    const QString incomplete = msg("Msg142", "消息资料输入不完整！");
    if (E_Userid->text().isEmpty()) {
        prompter_->info(this, infoCaption_, incomplete);
        E_Userid->setFocus();
        return;
    }
    if (E_Text->text().isEmpty()) {
        prompter_->info(this, infoCaption_, incomplete);
        E_Text->setFocus();
        return;
    }
    // The bytes the terminal keeps for the text.
    const qsizetype whole = std::numeric_limits<qsizetype>::max();
    // Encoded with no length limit, so the size is that of the full text. Encoding to the limit
    // would cut the text and hide that it is too long.
    if (EncodeTerminalText(E_Text->text(), TerminalTextRegime(model_), whole).size() > kMessageTextBytes) {
        prompter_->info(this, infoCaption_, msg("Msg188", "消息内容超过允许的范围！"));
        E_Text->setFocus();
        return;
    }
    // A missing staffExists hook counts as an unknown number, so a private message is then
    // refused.
    if (E_Userid->text() != QLatin1String("0") && !(hooks_.staffExists && hooks_.staffExists(E_Userid->text()))) {
        prompter_->info(this, infoCaption_, msg("Msg115", "输入的人员编号不存在，请检查！"));
        E_Userid->setFocus();
        return;
    }
    const ShortMessage m{E_Userid->text().toULongLong(), S_Date->date(), E_Date->date(), E_Text->text()};
    setBusy(true);
    // The answer may come after the dialog is gone. The pointer is then null, and the callback
    // must test it before it touches a member.
    QPointer<TFrmMessage> self(this);
    hooks_.add(m, [self](bool ok) {
        if (!self)
            return;
        // The controls are released before the message is shown. A message added here does not
        // enter the list; the next read brings it.
        self->setBusy(false);
        self->prompter_->info(self, self->infoCaption_,
                              ok ? self->msg("Msg141", "增加消息成功！") : self->msg("Msg140", "增加消息失败！"));
    });
}

void TFrmMessage::S_ReadClick()
{
    setBusy(true);
    // Emptied before the request, so a failed index read leaves an empty list rather than the old
    // one.
    table_.clear();
    QPointer<TFrmMessage> self(this);
    hooks_.readIndex([self](bool ok, const QList<MemMessageRow>& rows) {
        if (!self)
            return;
        if (!ok) {
            self->setBusy(false);
            self->prompter_->info(self, self->infoCaption_, self->msg("Msg103", "读取消息索引失败"));
            return;
        }
        for (const MemMessageRow& row : rows)
            self->table_.append(row);
        // A maximum of 0 would turn the bar into Qt's endless busy display, so an empty index gets
        // 1. readNext(0) then finds no row and ends the busy state at once.
        self->PB_->setRange(0, qMax(1, self->table_.rowCount()));
        self->PB_->setValue(0);
        self->readNext(0);
    });
}

// Fetches the text of one row and calls itself from the callback for the next. The position is one
// in the table, not in the grid, and the end of the table ends the busy state.
void TFrmMessage::readNext(int at)
{
    if (at >= table_.rowCount()) {
        setBusy(false);
        return;
    }
    QPointer<TFrmMessage> self(this);
    hooks_.readText(table_.at(at).Message_id, [self, at](bool ok, const QString& text) {
        if (!self)
            return;
        // A message that cannot be read keeps its row without text and names.
        if (ok && at < self->table_.rowCount()) {
            MemMessageRow row = self->table_.at(at);
            // The number drops leading zeros before the lookup: "000012" asks for "12". A public
            // message has 0, as does a code that is not a number, and gets no department or name.
            const qint64 user = row.Ucode.toLongLong();
            const QPair<QString, QString> names =
                user != 0 && self->hooks_.staffNames ? self->hooks_.staffNames(QString::number(user)) : QPair<QString, QString>();
            row.Message_Text = text;
            row.Udept = names.first;
            row.Uname = names.second;
            self->table_.update(at, row);
        }
        // Failed rows count too, so the bar reaches its end: three rows step it through 1, 2 and
        // 3.
        self->PB_->setValue(self->PB_->value() + 1);
        self->readNext(at + 1);
    });
}

QList<int> TFrmMessage::selectedPositions() const
{
    QList<int> out;
    // The grid is sorted, so its first row may be, say, position 4 of the table; mapToSource gives
    // the position table_ works with.
    for (const QModelIndex& i : cxGrid1->selectionModel()->selectedRows())
        out << sorted_->mapToSource(i).row();
    std::sort(out.begin(), out.end());
    return out;
}

void TFrmMessage::S_DelselClick()
{
    const QList<int> positions = selectedPositions();
    // With nothing selected there is no question and no request. This also keeps the progress
    // range below from being 0 to 0.
    if (positions.isEmpty())
        return;
    if (!prompter_->confirm(this, confirmCaption_, msg("Msg145", " 确定要删除选中的消息吗？")))
        return;
    // Keys are kept instead of positions because removing rows shifts the ones after them: with
    // positions 1 and 3 selected, the second row sits at 2 once the first is gone, but its key
    // still finds it.
    QList<int> lsh;
    for (int at : positions)
        lsh << table_.at(at).Lsh;
    PB_->setRange(0, static_cast<int>(lsh.size()));
    PB_->setValue(0);
    setBusy(true);
    deleteNext(lsh, 0);
}

// Deletes one message per call and continues from the callback. The key list is passed and
// captured by value, since it has to live until the answer arrives, after the caller has returned.
void TFrmMessage::deleteNext(QList<int> lsh, int at)
{
    if (at >= lsh.size()) {
        // Every selected message is gone from the terminal: now from the list too.
        for (int key : lsh)
            table_.remove(table_.locate(&MemMessageRow::Lsh, key));
        setBusy(false);
        prompter_->info(this, infoCaption_, msg("Msg147", "删除消息完成！"));
        return;
    }
    // The row is still present, because rows leave the table only in the final step above.
    const int row = table_.locate(&MemMessageRow::Lsh, lsh[at]);
    QPointer<TFrmMessage> self(this);
    hooks_.remove(table_.at(row).Message_id, [self, lsh, at](bool ok) {
        if (!self)
            return;
        // The first failure ends the chain, and the messages after it are not requested.
        if (!ok) {
            self->setBusy(false);
            self->prompter_->info(self, self->infoCaption_, self->msg("Msg146", "删除消息失败！"));
            return;
        }
        self->PB_->setValue(self->PB_->value() + 1);
        self->deleteNext(lsh, at + 1);
    });
}

void TFrmMessage::S_DelallClick()
{
    if (!prompter_->confirm(this, confirmCaption_, msg("Msg148", " 确定要删除所有的消息吗？")))
        return;
    setBusy(true);
    QPointer<TFrmMessage> self(this);
    // One request covers everything, with kAllMessages in place of a slot, so it works without the
    // list having been read and needs no progress steps.
    hooks_.remove(kAllMessages, [self](bool ok) {
        if (!self)
            return;
        self->table_.clear();
        self->setBusy(false);
        self->prompter_->info(self, self->infoCaption_,
                              ok ? self->msg("Msg147", "删除消息完成！") : self->msg("Msg146", "删除消息失败！"));
    });
}

}  // namespace quorvel
