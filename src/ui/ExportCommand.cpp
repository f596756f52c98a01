/*
 * Exports the queried records to a text, CSV or Excel file with the options chosen in the window.
 * The constructor finds the controls by name and fills them, and loadExportSettings and
 * saveExportSettings carry their state from and to the settings file. S_ExportClick takes a
 * snapshot of the query and the options, then feeds the rows to RunRecordExport on the calling
 * thread. During the run keepGoing handles window events and passes on a stop request. The
 * running_ flag keeps those events from starting a second export.
 */
#include "ExportCommand.h"

#include "CodePage.h"
#include "LanguageUi.h"
#include "ProgramDir.h"
#include "RecordQuery.h"
#include "TextFormat.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>

namespace quorvel {

namespace {

// The index in this list is the format number used throughout: 0 text, 1 CSV, 2 Excel. kFilters
// follows the same order, and the index is what gets stored in the settings.
const char* const kFormats[3] = {"文本文件(*.txt)", "CSV 文件(*.csv)", "Excel 文件(*.xlsx)"};
const char* const kPatterns[4] = {"yyyy-mm-dd hh:mm:ss", "yyyy-m-d hh:mm:ss", "yy-mm-dd hh:mm:ss", "yyyymmddhhmmss"};
const char* const kSpaces[7] = {",", ";", "_", "/", "-", "Tab", "Space"};

struct FormatFilter {
    const char* key;
    const char* text;
};
const FormatFilter kFilters[3] = {
    {"Savedialog1.Filter1", "文本文件 (*.txt)|*.txt"},
    {"Savedialog1.Filter2", "CSV文件 (*.csv)|*.csv"},
    {"Savedialog1.Filter3", "Excel文件 (*.xlsx)|*.xlsx"},
};

// "description|pattern|..." as the file dialog wants it.
QString dialogFilter(const QString& text)
{
    const QStringList parts = text.split(u'|');
    QStringList filters;
    // Takes the parts in pairs. "CSV文件 (*.csv)|*.csv" yields "CSV文件 (*.csv)" since the description
    // already has a bracket, while "Logs|*.txt;*.log" yields "Logs (*.txt *.log)". An odd last
    // part is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = QString(parts[i + 1]).replace(u';', u' ');
        filters << (parts[i].contains(u'(') ? parts[i] : parts[i] + QStringLiteral(" (") + pattern + u')');
    }
    // A text without any pair is handed on unchanged rather than as an empty filter.
    return filters.isEmpty() ? text : filters.join(QStringLiteral(";;"));
}

// A click on an item of the field list ticks or clears it and keeps the list open.
class CheckToggle : public QObject {
public:
    CheckToggle(QComboBox* combo, std::function<void()> changed)
        : QObject(combo), combo_(combo), changed_(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Just the release is handled. Returning true for it keeps it from the list, which would
        // otherwise select the item and close; a release outside any item goes its normal way.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const QModelIndex index = combo_->view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        auto* model = qobject_cast<QStandardItemModel*>(combo_->model());
        if (!index.isValid() || !model)
            return false;
        QStandardItem* item = model->itemFromIndex(index);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        changed_();
        return true;
    }

private:
    QComboBox* combo_;
    std::function<void()> changed_;
};

}  // namespace

ExportCommand::ExportCommand(TDM& dm, const Language& lang, Prompter* prompter, const RecordQuery& query,
                             QWidget* window)
    : QObject(window), dm_(dm), lang_(lang), prompter_(prompter), query_(query), window_(window)
{
    // The controls are looked up by object name, so the window has to be built before this object.
    // All but the progress bar are required; PB_ may be null and is tested at each use.
    E_Format = window_->findChild<QComboBox*>(QStringLiteral("E_Format"));
    E_Field = window_->findChild<QComboBox*>(QStringLiteral("E_Field"));
    E_DTFormat = window_->findChild<QComboBox*>(QStringLiteral("E_DTFormat"));
    E_ULength = window_->findChild<QLineEdit*>(QStringLiteral("E_ULength"));
    E_Space = window_->findChild<QComboBox*>(QStringLiteral("E_Space"));
    E_SLength = window_->findChild<QLineEdit*>(QStringLiteral("E_SLength"));
    S_Export = window_->findChild<QAction*>(QStringLiteral("S_Export"));
    PB_ = window_->findChild<QProgressBar*>(QStringLiteral("PB_"));
    Q_ASSERT(E_Format && E_Field && E_DTFormat && E_ULength && E_Space && E_SLength && S_Export);

    for (const char* f : kFormats)
        E_Format->addItem(QString::fromUtf8(f));
    E_Format->setMinimumWidth(200);
    // Connected after the items are in, so filling the list does not call the slot; the
    // constructor calls it directly at its end.
    connect(E_Format, &QComboBox::currentIndexChanged, this, &ExportCommand::E_FormatChange);

    auto* fields = new QStandardItemModel(E_Field);
    for (const QString& caption : DefaultExportFieldCaptions()) {
        auto* item = new QStandardItem(caption);
        // Without the selectable flag an item can be ticked but not chosen as the combo's current
        // entry.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        fields->appendRow(item);
    }
    E_Field->setModel(fields);
    E_Field->setMaxVisibleItems(10);
    E_Field->setMinimumWidth(200);
    E_Field->setProperty(kCheckComboProperty, true);
    // The closed list shows the ticked fields; nothing when none is ticked.
    const auto showChecked = [this] {
        QStringList ticked;
        const int mask = fieldMask();
        for (int i = 0; i < E_Field->count(); ++i) {
            if (mask & (1 << i))
                ticked << E_Field->itemText(i);
        }
        // The placeholder is drawn only while no entry is current, so the index has to be cleared
        // for the ticked names to show.
        E_Field->setCurrentIndex(-1);
        E_Field->setPlaceholderText(ticked.join(u';'));
    };
    // Mouse events of an item view arrive at its viewport, so the filter sits there and not on the
    // view. The combo is the filter's parent and deletes it.
    E_Field->view()->viewport()->installEventFilter(new CheckToggle(E_Field, showChecked));
    connect(fields, &QStandardItemModel::itemChanged, this, showChecked);

    // Editable, so that the user can type a pattern of their own besides the listed ones.
    E_DTFormat->setEditable(true);
    for (const char* p : kPatterns)
        E_DTFormat->addItem(QString::fromLatin1(p));
    E_DTFormat->setMinimumWidth(200);

    // Limits an edit to digits and to the given length: two digits allow 0 to 99, one digit 0 to
    // 9. An empty text also passes, so readers of the value have to cope with it.
    const auto digits = [](QLineEdit* edit, int length) {
        edit->setMaxLength(length);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setMaximumWidth(60);
    };
    digits(E_ULength, 2);
    digits(E_SLength, 1);
    // Starting values until the stored settings arrive.
    E_ULength->setText(QStringLiteral("6"));
    for (const char* s : kSpaces)
        E_Space->addItem(QString::fromLatin1(s));
    // Entry 5 of kSpaces, "Tab".
    E_Space->setCurrentIndex(5);
    E_Space->setMaximumWidth(60);
    // 45 is 1 + 4 + 8 + 32, so bits 0, 2, 3 and 5 are set and the first, third, fourth and sixth
    // fields start out ticked.
    setFieldMask(45);
    E_FormatChange(E_Format->currentIndex());
}

// Bit i stands for row i of the field list: the first and third fields ticked give 1 + 4 = 5. Rows
// from kExportFieldCount on are ignored, and 0 means that nothing is ticked.
int ExportCommand::fieldMask() const
{
    int mask = 0;
    auto* model = qobject_cast<QStandardItemModel*>(E_Field->model());
    for (int i = 0; model && i < model->rowCount() && i < kExportFieldCount; ++i) {
        if (model->item(i)->checkState() == Qt::Checked)
            mask |= 1 << i;
    }
    return mask;
}

void ExportCommand::setFieldMask(int mask)
{
    auto* model = qobject_cast<QStandardItemModel*>(E_Field->model());
    // Every row is written, so old ticks do not survive. Bits without a row are dropped, and rows
    // from kExportFieldCount on are cleared before the shift could reach them.
    for (int i = 0; model && i < model->rowCount(); ++i)
        model->item(i)->setCheckState(i < kExportFieldCount && (mask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
}

ExportOptions ExportCommand::options() const
{
    // A plain copy of the controls for one run. It holds the separator as text, where settings()
    // holds its index, and takes along the captions of all fields, ticked or not.
    ExportOptions o;
    o.formatIndex = E_Format->currentIndex();
    o.fieldMask = fieldMask();
    o.dateTimePattern = E_DTFormat->currentText();
    o.userIdLength = E_ULength->text();
    o.spaceText = E_Space->currentText();
    o.spaceCount = E_SLength->text();
    for (int i = 0; i < E_Field->count(); ++i)
        o.fieldCaptions << E_Field->itemText(i);
    return o;
}

ExportSettings ExportCommand::settings() const
{
    ExportSettings s;
    s.FormatIndex = E_Format->currentIndex();
    s.FieldsValue = fieldMask();
    s.FormatDateTime = E_DTFormat->currentText();
    s.LengthUid = E_ULength->text();
    s.SpaceCharIndex = E_Space->currentIndex();
    s.LengthSpace = E_SLength->text();
    return s;
}

void ExportCommand::E_FormatChange(int index)
{
    // The separator and its count can be edited for the text format alone; CSV, Excel and an empty
    // choice disable both.
    E_Space->setEnabled(index == 0);
    E_SLength->setEnabled(index == 0);
}

void ExportCommand::loadExportSettings()
{
    const IniFile ini(SettingsPath(ProgramDir()));
    const ExportSettings s = ReadExportSettings(ini);
    const auto select = [](QComboBox* combo, int index) {
        // A stored index outside the list clears the choice instead of picking some other entry.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    select(E_Format, s.FormatIndex);
    // Called directly because the combo sends no change signal when the stored index equals the
    // current one.
    E_FormatChange(E_Format->currentIndex());
    setFieldMask(s.FieldsValue);
    E_DTFormat->setCurrentText(s.FormatDateTime);
    E_ULength->setText(s.LengthUid);
    select(E_Space, s.SpaceCharIndex);
    E_SLength->setText(s.LengthSpace);
}

void ExportCommand::saveExportSettings()
{
    IniFile ini(SettingsPath(ProgramDir()));
    WriteExportSettings(ini, settings());
}

QString ExportCommand::infoCaption() const
{
    return lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示"));
}

// The format must be 0 to 2, as it indexes kFilters; S_ExportClick checks that first. An empty
// result means that the user gave up.
QString ExportCommand::chooseFileName(int format)
{
    const FormatFilter& f = kFilters[format];
    const QString filter = lang_.resource(QLatin1String(f.key), QString::fromUtf8(f.text));
    // A replacement for the dialog gets the filter in its "description|pattern" form, before
    // dialogFilter rewrites it.
    if (askFileName_)
        return askFileName_(filter);
    // The dialog's own overwrite question is turned off because the extension is applied
    // afterwards; S_ExportClick asks about the final name.
    return QFileDialog::getSaveFileName(window_, QString(), QStringLiteral("."), dialogFilter(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// Called by the export with the number of records written so far; false makes it stop. Events are
// handled on the first call and then at most every 50 ms, so that a long export is not slowed down
// by each record.
bool ExportCommand::keepGoing(qint64 written)
{
    if (written == 0 || !sincePump_.isValid() || sincePump_.elapsed() >= 50) {
        // The window stays answerable, and the stop button can be pressed.
        if (PB_)
            PB_->setValue(static_cast<int>(std::min<qint64>(written, PB_->maximum())));
        QCoreApplication::processEvents();
        sincePump_.start();
    }
    // Looked at after the events were handled, so a press of the stop button takes effect in the
    // same call.
    if (stopRequested_)
        return false;
    return !hooks_.running || hooks_.running();
}

void ExportCommand::S_ExportClick()
{
    // keepGoing handles window events in the middle of an export, so this slot can be entered
    // again before the first call has returned.
    if (running_)
        return;
    if (fieldMask() == 0) {
        prompter_->info(window_, infoCaption(), lang_.message(QStringLiteral("Msg82"), QStringLiteral("请选择导出的字段！")));
        E_Field->setFocus();
        return;
    }
    const int format = E_Format->currentIndex();
    // Without a chosen format nothing is exported, but the settings are still saved below. Giving
    // up the file name or refusing to replace a file returns without saving.
    if (format >= 0 && format < 3) {
        QString fileName = chooseFileName(format);
        if (fileName.isEmpty())
            return;
        // The extension comes before the existence test, so the question is about the file that
        // will really be written.
        fileName = ApplyExportExtension(fileName, ExportExtension(format));
        if (QFileInfo::exists(fileName)) {
            const QString question = FormatTextV(
                lang_.resource(QStringLiteral("FileExist"),
                               QStringLiteral("此文件夹中已包含一个名为\" %s \"的文件,\n是否替换现有文件?")),
                QFileInfo(fileName).fileName());
            if (!prompter_->confirm(window_, lang_.message(QStringLiteral("MsgCaption2"), QStringLiteral("请确认...")),
                                    question))
                return;
        }
        // Taken once and used for both the progress range and the rows, so a query changed during
        // the run does not mix into this export.
        const RecordSnapshot snapshot = query_.snapshot();
        running_ = true;
        stopRequested_ = false;
        S_Export->setEnabled(false);
        if (PB_) {
            // The bar takes an int, so the 64-bit count is capped at INT_MAX; later values are
            // capped at the bar's maximum in turn.
            PB_->setRange(0, static_cast<int>(std::min<qint64>(snapshot.count, INT_MAX)));
            PB_->setValue(0);
        }
        if (hooks_.begin)
            hooks_.begin();

        // Copied before the run, as the user can change the controls while keepGoing handles
        // events.
        const ExportOptions o = options();
        SnapshotRowSource rows(dm_.database(), snapshot);
        ExportOutcome out;
        if (rows.start())
            out = RunRecordExport(o, fileName, static_cast<unsigned>(AnsiCodePage()), rows,
                                  [this](qint64 written) { return keepGoing(written); });
        else
            out.error = rows.error();
        // keepGoing moves the bar at most every 50 ms, so the final count is set here.
        if (PB_)
            PB_->setValue(static_cast<int>(std::min<qint64>(out.written, PB_->maximum())));

        // Characters written as '?' are never passed off as a plain success.
        const qint64 replaced = out.replaced;
        switch (out.kind) {
        case ExportOutcome::Kind::Done:
            if (replaced == 0)
                prompter_->info(window_, infoCaption(),
                                FormatTextV(lang_.resource(QStringLiteral("OutFile"), QStringLiteral("记录已成功导出到“ %s ”")),
                                            fileName));
            else
                prompter_->info(window_, infoCaption(),
                                FormatTextV(lang_.resource(QStringLiteral("OutFileReplaced"),
                                                           QStringLiteral("记录已导出到“ %s ”，但有 %d 个字符在当前代码页中"
                                                                          "没有对应的字符，已写成“?”。")),
                                            fileName, replaced));
            break;
        case ExportOutcome::Kind::Stopped:
            // A stopped export keeps what it has written: the message gives the number of records
            // and, where needed, a second sentence with the number of replaced characters.
            prompter_->info(window_, infoCaption(),
                            FormatTextV(lang_.resource(QStringLiteral("OutFileStopped"),
                                                       QStringLiteral("导出已停止：%d 条记录已导出到“ %s ”")),
                                        out.written, fileName)
                                + (replaced == 0 ? QString()
                                                 : QStringLiteral("\r\n")
                                                       + FormatTextV(lang_.resource(QStringLiteral("CharsReplaced"),
                                                                                    QStringLiteral("有 %d 个字符在当前代码页中没有"
                                                                                                   "对应的字符，已写成“?”。")),
                                                                     replaced)));
            break;
        case ExportOutcome::Kind::Failed:
            prompter_->error(window_, infoCaption(),
                             FormatTextV(lang_.resource(QStringLiteral("OutFileFailed"), QStringLiteral("记录导出失败：%s")),
                                         out.error));
            break;
        }
    }
    // Reached after success, stop and failure alike, so the choices are kept even when the export
    // failed.
    saveExportSettings();
    // running_ is set here only if an export was really begun, so the end hook pairs with the
    // begin hook. It is cleared before the hook is called.
    if (running_) {
        running_ = false;
        if (hooks_.end)
            hooks_.end();
        // The query is asked again instead of using the earlier snapshot, as its result may have
        // changed meanwhile; with no records the command stays disabled.
        S_Export->setEnabled(!query_.snapshot().empty());
    }
}

}  // namespace quorvel
