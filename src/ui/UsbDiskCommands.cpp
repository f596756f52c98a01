/*
 * Runs the three USB-disk transfers from the window: each button goes through run(), which settles
 * the drive, copies the settings and starts RunUsbDisk on the operation thread. The result comes
 * back through a shared UsbRunEnd to ended(), which unlocks the window and reports. The window
 * lock and the stop button are set in run() and must be undone on every way out, either there when
 * the start is refused or in ended().
 */
#include "UsbDiskCommands.h"

#include "ProgramDir.h"
#include "StaffPanel.h"
#include "TextFormat.h"
#include "UsbDisk.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

namespace quorvel {

UsbDiskCommands::UsbDiskCommands(WindowServices& w, StaffPanel& staff, QObject* parent)
    : QObject(parent), w_(w), staff_(staff), drives_([] { return RemovableDrives(); })
{
    // Looked up by object name, so the combo must already exist in the window. Without it,
    // refreshing does nothing and chooseDrive finds no drive.
    C_U = w_.window()->findChild<QComboBox*>(QStringLiteral("C_U"));
}

void UsbDiskCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("U_Refresh"), [this] { U_RefreshClick(); });
    table.add(QStringLiteral("U_Record"), [this] { U_RecordClick(); });
    table.add(QStringLiteral("U_Restore"), [this] { U_RestoreClick(); });
    table.add(QStringLiteral("U_Backup"), [this] { U_BackupClick(); });
}

void UsbDiskCommands::U_RefreshClick()
{
    if (!C_U)
        return;
    C_U->clear();
    C_U->addItems(drives_ ? drives_() : QStringList());
    // Selects the last drive listed; with an empty list the index is -1, which selects nothing.
    C_U->setCurrentIndex(C_U->count() - 1);
}

QString UsbDiskCommands::chooseDrive()
{
    // A drive already shown is taken as it stands, without checking that it is still mounted. Only
    // an empty text triggers a refresh, which then picks the last drive.
    QString drive = C_U ? C_U->currentText() : QString();
    if (drive.isEmpty()) {
        U_RefreshClick();
        drive = C_U ? C_U->currentText() : QString();
    }
    if (drive.isEmpty())
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           w_.language().message(QStringLiteral("Msg193"), QStringLiteral("请先插入U盘！")));
    return drive;
}

void UsbDiskCommands::U_RecordClick()
{
    run(UsbRunKind::Records);
}

void UsbDiskCommands::U_RestoreClick()
{
    run(UsbRunKind::Staff);
}

void UsbDiskCommands::U_BackupClick()
{
    run(UsbRunKind::Backup);
}

void UsbDiskCommands::run(UsbRunKind kind)
{
    // Tested before anything else, so a refused click neither asks for a drive nor clears the log
    // of the running operation.
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    const QString drive = chooseDrive();
    if (drive.isEmpty())
        return;
    if (auto* memo = w_.window()->findChild<QPlainTextEdit*>(QStringLiteral("cx_info")))
        memo->clear();

    // Everything the transfer needs is copied here and captured by value, so the operation thread
    // does not reach into the window's services for it.
    UsbDiskEnv env;
    env.lang = w_.language();
    env.status = w_.dm().Status;
    env.deviceFamily = w_.programSettings().BaseSet.DeviceType;
    env.programDir = ProgramDir();
    const QString connection = w_.programSettings().DBConnection;
    // Both callbacks share this object: the operation fills it and ended() reads it, after run()
    // itself has returned.
    auto end = std::make_shared<UsbRunEnd>();
    // Locked before the start, so no other command can be clicked in between.
    w_.setWindowLocked(true);
    w_.setProgress(0, 0);
    const bool started = w_.startOperation(
        [kind, drive, connection, env, end](OperationContext& ctx) { *end = RunUsbDisk(ctx, kind, drive, connection, env); },
        [this, kind, end](bool completed) { ended(kind, *end, completed); });
    // The start can still be refused despite the check above; ended() is not relied on then, so
    // the lock is released here.
    if (!started) {
        w_.setWindowLocked(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    w_.setStopEnabled(true);
}

void UsbDiskCommands::ended(UsbRunKind kind, const UsbRunEnd& end, bool completed)
{
    const Language& lang = w_.language();
    // The window is released before any box appears below.
    w_.setStopEnabled(false);
    w_.setWindowLocked(false);
    if (!completed || end.stopped) {
        const QString text = lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作"));
        w_.setStatusText(text);
        w_.appendLog(LogLineText(w_.now(), QString(), text));
    }
    // The staff grid shows what the import wrote, also when it was stopped.
    if (kind == UsbRunKind::Staff)
        staff_.cxTreeView1Click();
    // The boxes below are only for runs that went through but found nothing to transfer.
    if (!completed || end.stopped || end.failed)
        return;
    const auto tell = [this, &lang](const char* key, const char* text) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           FormatTextV(lang.message(QString::fromLatin1(key), QString::fromUtf8(text)), QString()));
    };
    // At most one box appears: found matters for the two imports, noStaff only for the backup.
    if (kind == UsbRunKind::Records && !end.found)
        tell("Msg195", "U盘中不存在考勤记录文件 %s ！");
    else if (kind == UsbRunKind::Staff && !end.found)
        tell("Msg196", "U盘中不存在人员资料文件 %s ！");
    else if (kind == UsbRunKind::Backup && end.noStaff)
        tell("Msg197", "数据库中没有人员！");
}

}  // namespace quorvel
