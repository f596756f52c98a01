// The staff rights dialogs through their ribbon commands on both databases:
// S_SetPower's tree of the terminal groups with one or several staff members
// chosen, the check marks that follow each other, OK giving exactly the
// checked terminals; S_Copypower copying group, verification mode and
// terminals; and the staff grid's terminals column afterwards.

#include "FrmSetPower.h"
#include "StaffEditRig.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace quorvel;
using namespace quorvel::testing;
using ::testing::StaffEditRig;

namespace {

// Renders a group's terminals in tree order as their text, with "*" added when checked, so that
// one comparison covers order, label and state: 2 unchecked and 3 checked give "2[B]", "3[C]*".
QStringList Children(const TFrmSetPower& d, int group)
{
    QStringList out;
    const QTreeWidgetItem* node = d.groupNode(group);
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0) + (node->child(i)->checkState(0) == Qt::Checked ? QStringLiteral("*") : QString());
    return out;
}

// A partially checked node counts as not checked here.
bool Checked(const QTreeWidgetItem* item)
{
    return item->checkState(0) == Qt::Checked;
}

// The index is the position inside the group, not the terminal number: group 2, child 0 is "2[B]"
// and child 1 is "3[C]".
QTreeWidgetItem* Terminal(const TFrmSetPower& d, int group, int i)
{
    return d.groupNode(group)->child(i);
}

}  // namespace

class TestStaffRights : public QObject {
    Q_OBJECT

    StaffEditRig r_;

    // QVERIFY in the lambda leaves only the lambda, so the result of the rig's own open is what
    // the caller gets.
    bool open(Backend backend)
    {
        return r_.open(backend, 6, [&] {
            // Floorid 2 gets two terminals so that a partly checked group can occur; the other
            // groups get one each. Terminal '05' has a leading zero on purpose, to be matched by a
            // right stored as '5'.
            QVERIFY(r_.exec("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,DeviceType,Floorid) "
                            "values('1','A',1,1,'127.0.0.1','0',0),('2','B',2,1,'127.0.0.2','0',2),"
                            "('3','C',3,1,'127.0.0.3','0',2),('10','D',10,1,'127.0.0.4','0',4),"
                            "('4','E',4,1,'127.0.0.5','0',1),('05','F',5,1,'127.0.0.6','0',3)"));
            // Runs after the insert, so that the rows written directly by SQL can be picked up.
            r_.form->LoadTerminalList();
            // Group and UserFlag differ for all three, one flag being NULL, so a copy from 70
            // shows on both 71 and 72.
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name,Groupid,UserFlag) values('70','a',2,200),('71','b',0,NULL),"
                            "('72','c',1,3)"));
            // Only the right to terminal 3 has PowerFlag 1, which shows later whether a save or a
            // copy keeps the flag.
            QVERIFY(r_.exec("Insert into UserPower(Userid,ClientNumber,PowerFlag) values('70','1',0),('70','3',1),"
                            "('70','5',0),('71','10',0)"));
        });
    }

    // The terminals column of the staff grid, as the view shows it.
    QString terminalsShown(const QString& userid) const
    {
        for (const QString& row : r_.gridRows({0, 11})) {
            if (row.section(u'|', 0, 0) == userid)
                return row.section(u'|', 1);
        }
        // Kept apart from an empty string, which means that the row exists and lists no terminals.
        return QStringLiteral("<no row>");
    }

    // Returns what the rig's run gives: 1 where one dialog came up, 2 in copyPower with its nested
    // one. The cast to a reference throws if another kind of dialog appears.
    int setPower(const std::function<void(TFrmSetPower&)>& operate)
    {
        return r_.run("S_SetPower", [&](QDialog& d) { operate(dynamic_cast<TFrmSetPower&>(d)); });
    }

private slots:
    // Qt Test calls this before each data row, so each backend begins with a newly started rig.
    void init() { QVERIFY(r_.start()); }
    void cleanup() { r_.stop(); }

    void setPower_data() { BackendRows(); }

    // The steps build on each other: each dialog starts from the rights that the previous one
    // saved, so their order matters.
    void setPower()
    {
        QFETCH(Backend, backend);
        STAFF_RIG_OPENED(open(backend), backend);
        QVERIFY(!r_.form->action("S_SetPower")->isEnabled());
        r_.selectStaff({"70"});
        QVERIFY(r_.form->action("S_SetPower")->isEnabled());
        QCOMPARE(setPower([&](TFrmSetPower& d) {
                     for (int g = 0; g < TFrmSetPower::kGroups; ++g)
                         QCOMPARE(d.groupNode(g)->text(0), QStringLiteral("第%1组").arg(g + 1));
                     // Floorid i is group i + 1; a right "5" is the terminal "05".
                     QCOMPARE(Children(d, 0), QStringList{"1[A]*"});
                     QCOMPARE(Children(d, 1), QStringList{"4[E]"});
                     QCOMPARE(Children(d, 2), (QStringList{"2[B]", "3[C]*"}));
                     QCOMPARE(Children(d, 3), QStringList{"05[F]*"});
                     QCOMPARE(Children(d, 4), QStringList{"10[D]"});
                     QVERIFY(d.cxTreeView1->isExpanded(d.cxTreeView1->model()->index(2, 0)));

                     // The last unchecked terminal of a group checked: the group is checked.
                     d.PropagateNodeState(Terminal(d, 2, 0));
                     QVERIFY(Checked(d.groupNode(2)));
                     // Unchecked by its check box: the group stays while another is checked, then goes.
                     Terminal(d, 2, 1)->setCheckState(0, Qt::Unchecked);
                     // Terminal 2 is still checked, and one is enough to keep a checked group
                     // checked.
                     QVERIFY(Checked(d.groupNode(2)));
                     Terminal(d, 2, 0)->setCheckState(0, Qt::Unchecked);
                     QVERIFY(!Checked(d.groupNode(2)));
                     // A group checks and unchecks all its terminals.
                     d.PropagateNodeState(d.groupNode(2));
                     QCOMPARE(Children(d, 2), (QStringList{"2[B]*", "3[C]*"}));
                     d.groupNode(2)->setCheckState(0, Qt::Unchecked);
                     QCOMPARE(Children(d, 2), (QStringList{"2[B]", "3[C]"}));
                     d.PropagateNodeState(d.groupNode(4));
                     QCOMPARE(Children(d, 4), QStringList{"10[D]*"});
                     // The space key toggles the selected node.
                     d.cxTreeView1->setCurrentItem(Terminal(d, 1, 0));
                     // The key acts on the current item, so the item must be set first. Terminal 4
                     // is alone in its group, hence the group follows at once.
                     QTest::keyClick(d.cxTreeView1, Qt::Key_Space);
                     QVERIFY(Checked(Terminal(d, 1, 0)));
                     QVERIFY(Checked(d.groupNode(1)));
                     // Terminal 1 was loaded, 4 came from the space key, 05 from the right "5" and
                     // 10 from its group; group 2 was cleared above. The order is that of the
                     // tree.
                     QCOMPARE(d.checkedTerminals(), (QStringList{"1", "4", "05", "10"}));
                     d.S_OK->click();
                     QCOMPARE(d.result(), int(QDialog::Accepted));
                 }),
                 1);
        // The old rows are replaced: 3 is gone, "5" is now stored as the terminal's own "05", and
        // each flag is 0. The numbers sort as text, so "10" comes before "4".
        QCOMPARE(r_.rows("Select ClientNumber, PowerFlag from UserPower where Userid='70' order by ClientNumber"),
                 (QStringList{"05|0", "1|0", "10|0", "4|0"}));
        QCOMPARE(terminalsShown("70"), QStringLiteral("05,1,10,4"));

        // Two chosen: nothing is checked, and OK gives both the same terminals.
        r_.selectStaff({"70", "71"});
        setPower([&](TFrmSetPower& d) {
            QVERIFY(d.checkedTerminals().isEmpty());
            d.PropagateNodeState(d.groupNode(2));
            d.S_OK->click();
        });
        // Earlier rights are replaced, not added to: the four of 70 and terminal 10 of 71 are
        // gone.
        QCOMPARE(r_.rows("Select Userid, ClientNumber from UserPower order by Userid, ClientNumber"),
                 (QStringList{"70|2", "70|3", "71|2", "71|3"}));
        QCOMPARE(terminalsShown("71"), QStringLiteral("2,3"));

        // Cancel changes nothing; OK with nothing checked takes every right.
        r_.selectStaff({"71"});
        setPower([&](TFrmSetPower& d) {
            d.PropagateNodeState(d.groupNode(0));
            d.S_Exit->click();
        });
        QCOMPARE(r_.rows("Select count(*) from UserPower"), QStringList{"4"});
        setPower([&](TFrmSetPower& d) {
            // The rights loaded check their terminals only, not the group.
            QCOMPARE(Children(d, 2), (QStringList{"2[B]*", "3[C]*"}));
            QVERIFY(!Checked(d.groupNode(2)));
            Terminal(d, 2, 0)->setCheckState(0, Qt::Unchecked);
            Terminal(d, 2, 1)->setCheckState(0, Qt::Unchecked);
            QVERIFY(d.checkedTerminals().isEmpty());
            d.S_OK->click();
        });
        // Only the chosen 71 loses its rights; the two rows of 70 stay.
        QCOMPARE(r_.rows("Select Userid from UserPower order by Userid"), (QStringList{"70", "70"}));
        QCOMPARE(terminalsShown("71"), QString());
    }

    void copyPower_data() { BackendRows(); }

    void copyPower()
    {
        QFETCH(Backend, backend);
        STAFF_RIG_OPENED(open(backend), backend);
        // The source is among the staff chosen.
        r_.selectStaff({"70", "71", "72"});
        int asked = 0;
        // The first question is refused and later ones are accepted, which lets one dialog go
        // through both the cancelled and the completed copy.
        r_.rig->prompter.answer = [&](const QString&) { return ++asked > 1; };
        int nested = 0;
        QCOMPARE(r_.run("S_Copypower",
                        [&](QDialog& d) {
                            // The same callback serves both dialogs, since SpeedButton1 opens the
                            // rights dialog while the copy dialog is still up. It is closed here
                            // so that the outer steps can go on.
                            if (auto* rights = dynamic_cast<TFrmSetPower*>(&d)) {
                                ++nested;
                                // OK is disabled: from here the rights of the typed person can be
                                // looked at but not saved.
                                QVERIFY(!rights->S_OK->isEnabled());
                                QCOMPARE(rights->checkedTerminals(), (QStringList{"1", "3", "05"}));
                                rights->S_Exit->click();
                                return;
                            }
                            auto& c = dynamic_cast<TFrmCopyPower&>(d);
                            QCOMPARE(c.E_UID->maxLength(), 10);
                            // Nothing typed: nothing happens.
                            c.S_OK->click();
                            QVERIFY(r_.boxes().isEmpty());
                            // The letter is dropped while typing, leaving 99, which no staff
                            // member has, so both buttons give the same message.
                            QTest::keyClicks(c.E_UID, QStringLiteral("9a9"));
                            QCOMPARE(c.E_UID->text(), QStringLiteral("99"));
                            c.S_OK->click();
                            c.SpeedButton1->click();
                            QCOMPARE(r_.boxes(), (QStringList{"输入的人员编号不存在，请检查！", "输入的人员编号不存在，请检查！"}));
                            QCOMPARE(nested, 0);
                            c.E_UID->setText(QStringLiteral("70"));
                            c.SpeedButton1->click();
                            QCOMPARE(nested, 1);
                            // Cancelled at the question: nothing is copied.
                            c.S_OK->click();
                            QCOMPARE(r_.boxes().last(), QStringLiteral("确定要复制选择人员的功能权限吗？"));
                            // The one row is the original right of 71 to terminal 10.
                            QCOMPARE(r_.rows("Select count(*) from UserPower where Userid<>'70'"), QStringList{"1"});
                            c.S_OK->click();
                            QCOMPARE(r_.boxes().last(), QStringLiteral("复制选择人员的功能权限完成！"));
                            // Three staff were chosen, and the source counts among them.
                            QCOMPARE(c.PB_->value(), 3);
                            QCOMPARE(c.result(), int(QDialog::Accepted));
                        }),
                 2);
        QCOMPARE(r_.rows("Select Userid, Groupid, UserFlag from Userinfo order by Userid"),
                 (QStringList{"70|2|200", "71|2|200", "72|2|200"}));
        // The source keeps its own rows although it is also a target. Unlike a save from the
        // rights dialog, the copy leaves "5" and the flag 1 of terminal 3 as they are.
        QCOMPARE(r_.rows("Select Userid, ClientNumber, PowerFlag from UserPower order by Userid, ClientNumber"),
                 (QStringList{"70|1|0", "70|3|1", "70|5|0", "71|1|0", "71|3|1", "71|5|0", "72|1|0", "72|3|1", "72|5|0"}));
        QCOMPARE(terminalsShown("72"), QStringLiteral("1,3,5"));
    }
};

// Supplies main(). The moc output is included after it because the Q_OBJECT class is defined in
// this source file, and the generated code needs that definition.
QTEST_MAIN(TestStaffRights)
#include "tst_staffrights.moc"
