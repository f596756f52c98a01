/*
 * Describes the main window's commands as tables that RibbonView turns into widgets. Tabs refer to
 * their bars by name and FindRibbonBar resolves those names; the quick access bar, the menus and
 * the hidden bar are separate tables. Items are written as nested helper calls, with btn making a
 * plain button and the wrappers around it changing its kind or a flag. Each table is built at the
 * first call and then handed out as a constant reference, so references and pointers into it stay
 * valid while the program runs.
 */
#include "Ribbon.h"

namespace quorvel {

namespace {

using K = ItemKind;

// The item starts as a visible, enabled button. Captions hold Chinese text, so the source bytes
// are read as UTF-8.
RibbonItem btn(const char* name, const char* caption)
{
    RibbonItem item;
    item.name = QString::fromUtf8(name);
    item.caption = QString::fromUtf8(caption);
    return item;
}

// Like the other wrappers, takes the item by value and returns the changed copy. The flags are
// independent, so startGroup(disabled(x)) and disabled(startGroup(x)) give the same item.
RibbonItem startGroup(RibbonItem item)
{
    item.groupStart = true;
    return item;
}

RibbonItem hidden(RibbonItem item)
{
    item.hidden = true;
    return item;
}

RibbonItem disabled(RibbonItem item)
{
    item.disabled = true;
    return item;
}

// Sets the kind and the start text together; without a third argument the text becomes empty.
// addField shows the text for the two edit kinds and ignores it for combos and dates.
RibbonItem of(K kind, RibbonItem item, const char* text = "")
{
    item.kind = kind;
    item.text = QString::fromUtf8(text);
    return item;
}

// A field as wide as the text in its font.
RibbonItem fitting(RibbonItem item, const char* widest)
{
    // A non-empty text here makes addField create a FittingEdit, without the width limit of
    // ordinary edits.
    item.widest = QString::fromUtf8(widest);
    return item;
}

RibbonItem down(RibbonItem item)
{
    // Has an effect on check buttons alone; buildBar and BuildRibbon read the flag nowhere else.
    item.down = true;
    return item;
}

}  // namespace

// The order of the bars does not place them: RibbonTabs decides which page a bar is on and in
// which order. The names must stay unique, because FindRibbonBar returns the first match.
const QList<RibbonBar>& RibbonBars()
{
    // In dxBarManager1Bar5 the two buttons describe one starting state: S_Start is released and
    // can be clicked, S_End is pressed and disabled. buildBar puts both into one exclusive group,
    // so pressing one releases the other.
    static const QList<RibbonBar> bars{
        {QStringLiteral("dxBarManager1Bar2"), QStringLiteral("终端管理"),
         {btn("S_AddC", "增加终端"), btn("S_ModifyC", "修改终端"), btn("S_DelC", "删除终端"),
          hidden(btn("S_SearchDevice", "搜索终端"))}},
        {QStringLiteral("dxBarManager1Bar4"), QStringLiteral("考勤机管理"),
         {btn("S_SyncTime", "同步时间"), hidden(btn("S_Init", "初始化设备")),
          startGroup(btn("S_Set", "考勤机参数")), btn("S_SetRing", "打铃设置"), btn("S_SetGroup", "时段/组 设置"),
          btn("S_Status", "自动切换"),
          startGroup(btn("S_ReadNewRec", "读取  新记录")), btn("S_ReadRec", "读取   全部记录"),
          hidden(btn("S_DelRec", "清除记录")),
          startGroup(btn("S_Backup", "备份人员")), btn("S_Restore", "恢复人员")}},
        {QStringLiteral("dxBarManager1Bar5"), QStringLiteral("实时管理"),
         {of(K::CheckButton, btn("S_Start", "启用实时")), down(disabled(of(K::CheckButton, btn("S_End", "禁用实时"))))}},
        {QStringLiteral("dxBarManager1Bar6"), QStringLiteral("实时监控记录信息"),
         {fitting(of(K::ReadOnlyEdit, btn("E_Start", "开始时间")), "0000-00-00 00:00:00"),
          fitting(of(K::ReadOnlyEdit, btn("E_End", "结束时间")), "0000-00-00 00:00:00"),
          of(K::ReadOnlyEdit, btn("E_UserCount", "员工总数")), of(K::ReadOnlyEdit, btn("E_IN", "签到次数"), "0"),
          of(K::ReadOnlyEdit, btn("E_Out", "签退次数"), "0"), of(K::ReadOnlyEdit, btn("E_Other", "其它状态次数"), "0")}},
        {QStringLiteral("dxBarManager1Bar7"), QStringLiteral("数据库人员管理"),
         {btn("S_AddU", "增加人员"), disabled(btn("S_ModifyU", "修改人员")), disabled(btn("S_DelU", "删除人员")),
          startGroup(disabled(btn("S_Move", "调动部门"))), disabled(btn("S_SetPower", "设置权限")),
          disabled(btn("S_Copypower", "复制权限"))}},
        {QStringLiteral("dxBarManager1Bar8"), QStringLiteral("人员通讯管理"),
         {btn("S_DownFP", "下载指纹"), btn("S_UpFP", "上传人员及指纹"), btn("S_DelU2", "从设备删除人员")}},
        {QStringLiteral("dxBarManager1Bar12"), QStringLiteral("人员查询"),
         {of(K::Edit, btn("E_Uid", "人员编号")), of(K::Edit, btn("E_Uname", "人员姓名")),
          of(K::Edit, btn("E_Umachine", "所在机器")), startGroup(btn("S_SearchU", "查询人员"))}},
        {QStringLiteral("dxBarManager1Bar9"), QStringLiteral("记录查询"),
         {of(K::DateCombo, btn("E_From", "开始日期")), of(K::DateCombo, btn("E_To", "结束日期")),
          startGroup(btn("S_Search", "查询记录"))}},
        {QStringLiteral("dxBarManager1Bar10"), QStringLiteral("导出记录"),
         {of(K::Combo, btn("E_Format", "导出格式")), of(K::CheckCombo, btn("E_Field", "导出字段")),
          of(K::Combo, btn("E_DTFormat", "日期格式")), of(K::Edit, btn("E_ULength", "人员编号位数")),
          of(K::Combo, btn("E_Space", "间隔符号")), of(K::Edit, btn("E_SLength", "间隔符号位数")),
          startGroup(disabled(btn("S_Export", "导出记录")))}},
        {QStringLiteral("dxBarManager1Bar13"), QStringLiteral("U 盘管理"),
         {of(K::Combo, btn("C_U", " U 盘")), btn("U_Refresh", "查找U盘"), startGroup(btn("U_Record", "从U盘读取记录")),
          btn("U_Restore", "从U盘读取人员信息"), btn("U_Backup", "备份人员信息到U盘")}},
    };
    return bars;
}

// A bar name that is not in RibbonBars is skipped without a message when the ribbon is built, so a
// misspelled name shows up as a missing group. Views may repeat: the first and the last tab both
// name cx_info.
const QList<RibbonTab>& RibbonTabs()
{
    static const QList<RibbonTab> tabs{
        {QStringLiteral("dxRibbon1Tab1"), QStringLiteral("考勤机管理"),
         {QStringLiteral("dxBarManager1Bar2"), QStringLiteral("dxBarManager1Bar4")}, QStringLiteral("cx_info")},
        {QStringLiteral("dxRibbon1Tab2"), QStringLiteral("实时监控"),
         {QStringLiteral("dxBarManager1Bar5"), QStringLiteral("dxBarManager1Bar6")}, QStringLiteral("cxGrid1")},
        {QStringLiteral("dxRibbon1Tab3"), QStringLiteral("人员管理"),
         {QStringLiteral("dxBarManager1Bar7"), QStringLiteral("dxBarManager1Bar8"), QStringLiteral("dxBarManager1Bar12")},
         QStringLiteral("Panel2")},
        {QStringLiteral("dxRibbon1Tab4"), QStringLiteral("记录管理"),
         {QStringLiteral("dxBarManager1Bar9"), QStringLiteral("dxBarManager1Bar10")}, QStringLiteral("cxGrid3")},
        {QStringLiteral("dxRibbon1Tab5"), QStringLiteral("U 盘管理"), {QStringLiteral("dxBarManager1Bar13")},
         QStringLiteral("cx_info")},
    };
    return tabs;
}

// Compares the exact name, case included, and returns nullptr when there is no match. The pointer
// leads into the static table, so the caller must not delete it.
const RibbonBar* FindRibbonBar(const QString& name)
{
    for (const RibbonBar& bar : RibbonBars()) {
        if (bar.name == name)
            return &bar;
    }
    return nullptr;
}

// BuildRibbon looks up C_Language and C_DeviceType by these names, so both have to stay in the
// table. C_DeviceType is hidden, yet its combo is still created. S_blue is the scheme button
// pressed at start.
const RibbonBar& QuickAccessBar()
{
    static const RibbonBar bar{QStringLiteral("dxBarManager1Bar1"), QString(),
                               {down(of(K::CheckButton, btn("S_blue", "Blue"))), of(K::CheckButton, btn("S_Black", "Black")),
                                of(K::CheckButton, btn("S_Silver", "Silver")), of(K::Combo, btn("C_Language", "语言")),
                                hidden(of(K::Combo, btn("C_DeviceType", "机型")))}};
    return bar;
}

// BuildRibbon takes name, caption and groupStart from these items; a hidden or disabled flag set
// here would not reach the action.
const RibbonBar& ApplicationMenu()
{
    static const RibbonBar bar{QStringLiteral("dxBarApplicationMenu1"), QString(),
                               {btn("S_BaseSet", "基本参数设置"), btn("S_State", "设置考勤状态"),
                                btn("S_AutoDown", "定时下载记录"), startGroup(btn("S_OP", "设置管理密码")),
                                btn("S_DB", "设置数据库连接"), startGroup(btn("S_Exit", "退出系统"))}};
    return bar;
}

// BuildRibbon does not read this table. MakeCommandAction takes just a name and a caption, so
// flags such as hidden on S_UP and S_Left have to be applied by the code that builds the menu.
const RibbonBar& TerminalPopupMenu()
{
    static const RibbonBar bar{
        QStringLiteral("dxPopupMenu1"), QString(),
        {btn("S_All", "全选"), btn("S_Other", "反选"), startGroup(hidden(btn("S_UP", "向上对齐"))),
         hidden(btn("S_Left", "向左对齐")), startGroup(btn("S_MachineNumber", "设置机器号")),
         btn("S_Setlan", "设置网络参数"), btn("S_UnitInfo", "终端信息"), btn("S_OpenDoor", "软件开门"),
         btn("S_Message", "消息管理"), btn("S_AttPic", "比对图像管理"), btn("S_ClearMG", "清除管理员"),
         startGroup(btn("S_DownLoadLog", "下载日志")), btn("S_ListLog", "查看日志"), startGroup(btn("Set_GPRS", "设置GPRS"))}};
    return bar;
}

// The five names also stand in ApplicationMenu, which BuildRibbon handles first, so going through
// this bar finds the actions already made and keeps their captions.
const RibbonBar& HiddenSystemBar()
{
    static const RibbonBar bar{QStringLiteral("dxBarManager1Bar11"), QStringLiteral("System"),
                               {btn("S_State", "设置考勤状态"), btn("S_AutoDown", "定时下载记录"),
                                btn("S_OP", "设置管理密码"), btn("S_DB", "设置数据库连接"), btn("S_Exit", "退出系统")}};
    return bar;
}

}  // namespace quorvel
