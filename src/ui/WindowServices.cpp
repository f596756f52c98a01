#include "WindowServices.h"

#include "TextFormat.h"

namespace quorvel {

QString DatabaseFailureText(const TDM& dm, const Language& lang, const QString& error)
{
    if (dm.isOpen())
        return error;
    return lang.resource(QStringLiteral("LinkDBError"), QStringLiteral("数据库连接失败，请重新配置数据库！"));
}

bool TakeFirstRow(WindowServices& w, BatchRow& row)
{
    TerminalListModel& list = w.terminals();
    if (list.count() == 0)
        return false;
    if (w.operationRunning()) {
        w.prompter().info(w.window(), w.infoCaption(), w.busyText());
        return false;
    }
    row = BatchRow{list.keyAt(0), list.row(0)};
    return true;
}

bool TakeCheckedRun(WindowServices& w, CheckedRun& run, bool ask, bool cancelDefault)
{
    const Language& lang = w.language();
    // One run at a time: a second one would share the current terminal and the link.
    if (w.operationRunning()) {
        if (ask)
            w.prompter().info(w.window(), w.infoCaption(), w.busyText());
        return false;
    }
    if (w.CountCheckedTerminals() == 0) {
        if (ask)
            w.prompter().info(w.window(), w.infoCaption(), lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return false;
    }
    // Empties what an earlier call may have left in `run`; the refusals above return before this
    // and leave it as it was.
    run = CheckedRun{};
    TerminalListModel& rows = w.terminals();
    for (int i : rows.checkedIndexes()) {
        run.captions << rows.row(i).caption();
        run.rows.append({rows.keyAt(i), rows.row(i)});
    }
    if (!ask)
        return true;
    const QString question =
        FormatTextV(lang.message(QStringLiteral("Msg00"), QStringLiteral("本操作将处理所有选择的机器：%s确定要继续吗？")),
                    CheckedCaptionsText(run.captions));
    // A declined question returns false with `run` already filled, so callers must go by the
    // result and not by the rows.
    if (!w.prompter().confirm(w.window(), w.confirmCaption(), question, cancelDefault))
        return false;
    // The question waited; something else may have started meanwhile.
    if (w.operationRunning()) {
        w.prompter().info(w.window(), w.infoCaption(), w.busyText());
        return false;
    }
    return true;
}

bool TakeSelectedRow(WindowServices& w, BatchRow& row, bool faceServed)
{
    const int i = w.selectedRow();
    if (i < 0)
        return false;
    TerminalListModel& rows = w.terminals();
    if (!faceServed && rows.row(i).isFace()) {
        w.prompter().info(w.window(), w.infoCaption(),
                          w.language().message(QStringLiteral("Msg99"), QStringLiteral("该机型无此功能")) +
                              QStringLiteral(" MienTrak"));
        return false;
    }
    if (w.operationRunning()) {
        w.prompter().info(w.window(), w.infoCaption(), w.busyText());
        return false;
    }
    row = {rows.keyAt(i), rows.row(i)};
    return true;
}

}  // namespace quorvel
