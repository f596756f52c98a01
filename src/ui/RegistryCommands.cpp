/*
 * Runs the add, edit and delete commands of the terminal list. Adding and editing fill the same
 * dialog, whose save hook leads to saveTerminal: it writes to the database, reads the stored row
 * back into the list, selects it and starts one connection check. Deleting goes to the database
 * first and then takes the rows reported as deleted out of the list. The database module, the list
 * model and the running operation are shared with the rest of the window through w_, so a check is
 * refused while another operation runs.
 */
#include "RegistryCommands.h"

#include "FrmNew.h"
#include "ModelFeatures.h"
#include "TextFormat.h"
#include "WindowHost.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

namespace quorvel {

RegistryCommands::RegistryCommands(WindowServices& w, QObject* parent) : QObject(parent), w_(w) {}

// The names match item names in RibbonBars, so renaming a command means changing both places. The
// lambdas hold this object, which must outlive their use by the table.
void RegistryCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_AddC"), [this] { S_AddCClick(); });
    table.add(QStringLiteral("S_ModifyC"), [this] { S_ModifyCClick(); });
    table.add(QStringLiteral("S_DelC"), [this] { S_DelCClick(); });
}

// The items already in the combo serve as the fallback text, handed over as one string with a line
// per item. The list is rebuilt with index 0 selected, so a caller that wants another entry has to
// select it afterwards.
void RegistryCommands::replaceComboItems(QComboBox* combo, const QString& key)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QString text = w_.language().ReadLangString(QStringLiteral("FrmNew"), key, items.join(QStringLiteral("\r\n")));
    // Both line endings are accepted: "A\r\nB" and "A\nB" each give the items A and B, with no
    // stray carriage return in an item.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // clear and addItems change the current index; without the blocker, handlers of the combo
    // would run on a half-filled list.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(text.split(u'\n'));
    combo->setCurrentIndex(0);
}

void RegistryCommands::S_AddCClick()
{
    QString error;
    const std::optional<int> next = NextTerminalNumber(w_.dm(), &error);
    if (!next) {
        w_.prompter().error(w_.window(), w_.infoCaption(), DatabaseFailureText(w_.dm(), w_.language(), error));
        return;
    }
    TFrmNew::Hooks hooks;
    hooks.save = [this](const TerminalEdit& e, bool adding, QString* err) { return saveTerminal(e, adding, err); };
    hooks.storedAddress = [this](const QString& number) { return StoredNetworkAddress(w_.dm(), number); };
    TFrmNew dialog(hooks, &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.window());
    const QString number = QString::number(*next);
    dialog.E_ID->setText(number);
    dialog.E_Name->setText(number);
    dialog.E_SID->setText(number);
    replaceComboItems(dialog.E_Group, QStringLiteral("E_Group.Items.Text"));
    replaceComboItems(dialog.E_ZT, QStringLiteral("E_ZT.Items.Text"));
    replaceComboItems(dialog.E_Type, QStringLiteral("E_Type.Items.Text"));
    dialog.F_IP->setText(QStringLiteral("192.168.0.218"));
    dialog.E_IP->setText(QStringLiteral("192.168.0.218"));
    // The signal is held back and E_TypeChange called by hand, so the dialog reacts to the new
    // type through this one call.
    if (w_.programSettings().BaseSet.DeviceType == kFaceFamily) {
        const QSignalBlocker block(dialog.E_Type);
        dialog.E_Type->setCurrentIndex(1);
        dialog.E_TypeChange(1);
    }
    w_.runDialog(dialog);
}

void RegistryCommands::S_ModifyCClick()
{
    // Exactly one checked row is required, since the row to edit is the first checked index, and
    // saveTerminal later finds it again by its check mark.
    if (w_.CountCheckedTerminals() != 1) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           w_.language().message(QStringLiteral("Msg52"), QStringLiteral("请只选择一个考勤机！")));
        return;
    }
    TerminalListModel& rows = w_.terminals();
    const TerminalRow row = rows.row(rows.checkedIndexes().first());
    TFrmNew::Hooks hooks;
    hooks.save = [this](const TerminalEdit& e, bool adding, QString* err) { return saveTerminal(e, adding, err); };
    hooks.storedAddress = [this](const QString& number) { return StoredNetworkAddress(w_.dm(), number); };
    TFrmNew dialog(hooks, &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.window());
    // Turns a stored number into a combo index. Empty, non-numeric or out-of-range text falls back
    // to the first entry. With offset -1 the text "3" selects index 2, while "0" gives -1 and so
    // selects index 0.
    auto indexIn = [](QComboBox* combo, const QString& text, int offset = 0) {
        bool ok = false;
        const int i = text.trimmed().toInt(&ok) + offset;
        combo->setCurrentIndex(ok && i >= 0 && i < combo->count() ? i : 0);
    };
    replaceComboItems(dialog.E_Type, QStringLiteral("E_Type.Items.Text"));
    {
        const QSignalBlocker block(dialog.E_Type);
        indexIn(dialog.E_Type, row.DeviceType);
    }
    // Needed even when the index stays 0, as the signal was blocked. It comes before the fields
    // below are filled, so the stored values have the last word.
    dialog.E_TypeChange(dialog.E_Type->currentIndex());
    // The number identifies the stored row, which saveTerminal reads back by it, so it stays fixed
    // while editing.
    dialog.E_ID->setEnabled(false);
    dialog.E_ID->setText(row.ClientNumber);
    dialog.E_Name->setText(row.ClientName);
    dialog.E_SID->setText(row.ClientID);
    replaceComboItems(dialog.E_Group, QStringLiteral("E_Group.Items.Text"));
    indexIn(dialog.E_Group, row.FloorID);
    replaceComboItems(dialog.E_ZT, QStringLiteral("E_ZT.Items.Text"));
    indexIn(dialog.E_ZT, row.RecStatus);
    // The stored modes "0" to "4" stand for RB1 to RB5; another value leaves the dialog's own
    // choice. IPaddress changes its meaning with the mode: for "1" it goes into both address
    // fields, for "2" it is a number counted from 1 that picks the entry of E_Com2.
    const QString& mode = row.Linkmode;
    if (mode == QLatin1String("0")) {
        dialog.RB1->setChecked(true);
    } else if (mode == QLatin1String("1")) {
        dialog.RB2->setChecked(true);
        dialog.E_IP->setText(row.IPaddress);
        dialog.F_IP->setText(row.IPaddress);
    } else if (mode == QLatin1String("2")) {
        dialog.RB3->setChecked(true);
        indexIn(dialog.E_Com2, row.IPaddress, -1);
    } else if (mode == QLatin1String("3")) {
        dialog.RB4->setChecked(true);
    } else if (mode == QLatin1String("4")) {
        dialog.RB5->setChecked(true);
    }
    dialog.F_pwd->setText(row.CommPWD);
    dialog.F_Port->setText(row.CommPort);
    w_.runDialog(dialog);
}

// Results other than Saved go back to the dialog with the list untouched; for Failed the raw
// database error is first replaced by a readable text. Once the write succeeded the result is
// Saved, even if reading the row back fails: that is logged, index stays -1 and no check starts.
SaveResult RegistryCommands::saveTerminal(const TerminalEdit& edit, bool adding, QString* error)
{
    TDM& dm = w_.dm();
    const quint16 key = w_.commPasswordKey();
    const SaveResult r = SaveTerminal(dm, edit, adding, key, error);
    if (r == SaveResult::Failed && error)
        *error = DatabaseFailureText(dm, w_.language(), *error);
    if (r != SaveResult::Saved)
        return r;
    // The list shows the row as stored.
    TerminalListModel& rows = w_.terminals();
    QString readError;
    const std::optional<TerminalRow> stored = LoadTerminalRow(dm, edit.ClientNumber, key, &readError);
    int index = -1;
    if (!stored) {
        w_.appendLog(readError);
    } else if (adding) {
        rows.append(*stored);
        index = rows.count() - 1;
    } else {
        const QList<int> checked = rows.checkedIndexes();
        if (!checked.isEmpty()) {
            index = checked.first();
            TerminalRow row = rows.row(index);
            // Just these columns are taken over; the rest of the row, such as ClientNumber, keeps
            // what the list held.
            for (int c : {ColClientName, ColClientID, ColLinkmode, ColIPaddress, ColBaudrate, ColRecStatus, ColFloorID,
                          ColDeviceType, ColCommPWD, ColCommPort})
                row.setColumn(c, stored->column(c));
            rows.replace(index, row);
        }
    }
    dm.openQryRecStatus();
    if (index >= 0) {
        // The row must be selected before startCheck, which works on the selected row and takes no
        // index.
        w_.selectRow(index);
        // An inbound terminal is given time to connect before it is tried.
        const bool inbound = adding && edit.DeviceType != 1 && edit.LinkButton == 4;
        // A new terminal with DeviceType 0 and LinkButton 4 waits 3000 ms; editing the same
        // terminal passes 0.
        startCheck(adding, inbound ? 3000 : 0);
    }
    return SaveResult::Saved;
}

bool RegistryCommands::CheckSelectedMachine()
{
    return startCheck(false, 0);
}

// True means that the check was started, not that the terminal answered. The outcome arrives later
// through the opened flag.
bool RegistryCommands::startCheck(bool adding, int waitBeforeMs)
{
    const int i = w_.selectedRow();
    if (i < 0)
        return false;
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    TerminalListModel& rows = w_.terminals();
    // The operation works on copies of the row, its key and the environment, so edits to the list
    // in the meantime do not change its input.
    const BatchRow row{rows.keyAt(i), rows.row(i)};
    // Both lambdas own the flag, so it stays valid after this function has returned.
    auto opened = std::make_shared<bool>(false);
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const bool started = w_.startOperation(
        [row, env, opened, host, waitBeforeMs](OperationContext& ctx) {
            *opened = CheckTerminalRow(ctx, *host, row, env, waitBeforeMs);
        },
        [this, adding, opened](bool) {
            // The device family is detected just for a newly added terminal that could be opened,
            // and if the setting asks for it.
            if (adding && *opened && w_.programSettings().BaseSet.AutoSetDeviceType)
                w_.detectDeviceFamily();
        });
    if (!started) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    return true;
}

void RegistryCommands::S_DelCClick()
{
    const Language& lang = w_.language();
    if (w_.CountCheckedTerminals() == 0) {
        w_.prompter().info(w_.window(), w_.infoCaption(), lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return;
    }
    // Collected first, last row first, so nothing that happens meanwhile shifts them.
    TerminalListModel& rows = w_.terminals();
    QList<int> checked = rows.checkedIndexes();
    QStringList captions;
    for (int i : std::as_const(checked))
        captions << rows.row(i).caption();
    const QString question =
        FormatTextV(lang.message(QStringLiteral("Msg00"), QStringLiteral("本操作将处理所有选择的机器：%s确定要继续吗？")),
                    CheckedCaptionsText(captions));
    if (!w_.prompter().confirm(w_.window(), w_.confirmCaption(), question))
        return;
    QStringList numbers;
    QList<quint64> keys;
    // numbers and keys grow in step, so entry n of both means the same terminal. Checked rows 1, 4
    // and 6 are collected as 6, 4, 1.
    for (auto it = checked.crbegin(); it != checked.crend(); ++it) {
        numbers << rows.row(*it).ClientNumber;
        keys << rows.keyAt(*it);
    }
    w_.setWindowLocked(true);
    TDM& dm = w_.dm();
    QString error;
    // The loop below pairs results with keys by position, so it relies on deleted being the
    // leading part of numbers. If two of three are deleted, the first two keys leave the list, the
    // third row stays and the error is shown.
    const QStringList deleted = DeleteTerminals(dm, numbers, &error);
    for (qsizetype n = 0; n < deleted.size(); ++n)
        rows.removeAt(rows.indexOfKey(keys[n]));
    w_.setWindowLocked(false);
    dm.openQryRecStatus();
    dm.openQryMachine();
    if (deleted.size() < numbers.size())
        w_.prompter().error(w_.window(), w_.infoCaption(), DatabaseFailureText(w_.dm(), w_.language(), error));
}

}  // namespace quorvel
