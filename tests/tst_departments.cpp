// Departments and staff without a database: the tree, the subtree lists, which
// departments may go, the staff statements and the template file names.

#include "Departments.h"
#include "Staff.h"

#include <QTest>

#include <functional>

using namespace quorvel;

// Lets the lists travel through the test tables, which hold their cells as QVariant. It has to
// stand at global scope, ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(QList<DeptRow>)

namespace {

DeptRow row(int id, const char* name, int parent)
{
    return {id, QString::fromUtf8(name), parent};
}

// "name(child,child)" of every root, in order, to compare trees in one line.
QString shape(const DeptTree& t)
{
    // A std::function, because the lambda calls itself through the captured variable, which a
    // plain auto lambda cannot do.
    std::function<QString(int)> node = [&](int n) {
        QString s = t.nodes[n].name;
        QStringList children;
        for (int c : t.nodes[n].children)
            children << node(c);
        if (!children.isEmpty())
            s += u'(' + children.join(u',') + u')';
        return s;
    };
    QStringList roots;
    for (int r : t.roots)
        roots << node(r);
    return roots.join(u' ');
}

// Departments 1 (top) > 2 > 3 and 1 > 4.
DeptTree company()
{
    // Top-level rows come first and the others follow in order: 3 must come after 2, because a row
    // whose parent has no node yet is left out.
    return BuildDeptTree({row(1, "总公司", 0)}, {row(2, "生产部", 1), row(4, "财务部", 1), row(3, "一车间", 2)});
}

// The tree's functions work with node positions, not department ids; this turns the one into the
// other.
int nodeOf(const DeptTree& t, int id)
{
    return t.find(id);
}

}  // namespace

// The trees are built from rows written here and the statements are compared as text with their
// bound values, so no SQL is ever run.
class TestDepartments : public QObject {
    Q_OBJECT

private slots:
    void treeShape_data()
    {
        QTest::addColumn<QList<DeptRow>>("top");
        QTest::addColumn<QList<DeptRow>>("others");
        QTest::addColumn<QString>("expected");
        QTest::newRow("company") << QList<DeptRow>{row(1, "A", 0)}
                                 << QList<DeptRow>{row(2, "B", 1), row(4, "D", 1), row(3, "C", 2)} << "A(B(C),D)";
        // Ordered by SupDeptid: 7 (under 5) comes before 5 exists and gets no node; 5 goes under 9.
        QTest::newRow("child before its parent") << QList<DeptRow>{row(9, "Top", 0)}
                                                 << QList<DeptRow>{row(7, "Seven", 5), row(5, "Five", 9)} << "Top(Five)";
        // No node has the id 42, so the row is dropped quietly and does not become a root.
        QTest::newRow("parent that does not exist") << QList<DeptRow>{row(1, "A", 0)}
                                                    << QList<DeptRow>{row(2, "B", 42)} << "A";
        QTest::newRow("two top levels in order") << QList<DeptRow>{row(1, "A", 0), row(8, "H", 0)}
                                                 << QList<DeptRow>{row(2, "B", 8)} << "A H(B)";
    }

    void treeShape()
    {
        QFETCH(QList<DeptRow>, top);
        QFETCH(QList<DeptRow>, others);
        QFETCH(QString, expected);
        QCOMPARE(shape(BuildDeptTree(top, others)), expected);
    }

    void subtreeLists_data()
    {
        QTest::addColumn<int>("dept");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2 holds 3") << 2 << "2,3";
        QTest::newRow("4 alone") << 4 << "4";
        QTest::newRow("3, a leaf") << 3 << "3";
        // The department itself comes first, then each child with its whole subtree: 2 and its
        // child 3 come before 4, its sibling.
        QTest::newRow("the top, depth first") << 1 << "1,2,3,4";
    }

    void subtreeLists()
    {
        QFETCH(int, dept);
        QFETCH(QString, expected);
        const DeptTree t = company();
        QCOMPARE(DeptSubtreeList(t, nodeOf(t, dept)), expected);
    }

    void staffOfDepartments()
    {
        // With the flag set the department ids are ignored: there is no where clause and nothing
        // to bind.
        const BoundStatement all = StaffOfDepartments({1, 2}, true);
        QCOMPARE(all.sql, QStringLiteral("Select * from Userinfo"));
        QVERIFY(all.values.isEmpty());
        const BoundStatement some = StaffOfDepartments({2, 3}, false);
        // One placeholder for each id, with the values in the same order.
        QCOMPARE(some.sql, QStringLiteral("Select * from Userinfo where Deptid in(?,?)"));
        QCOMPARE(some.values, (QVariantList{2, 3}));
    }

    void deleteRule_data()
    {
        QTest::addColumn<int>("dept");
        QTest::addColumn<int>("rule");
        // Department 1 has a child as well, so this row also fixes the order of the checks: being
        // the first top level is tested before having children.
        QTest::newRow("first top level") << 1 << int(DeptDeleteRule::FirstTopLevel);
        QTest::newRow("has sub-departments") << 2 << int(DeptDeleteRule::HasChildren);
        QTest::newRow("leaf") << 3 << int(DeptDeleteRule::Allowed);
        QTest::newRow("second top level has no parent for its staff") << 8 << int(DeptDeleteRule::NoParent);
        // 9 has neither a parent nor an empty subtree; the children are reported first.
        QTest::newRow("second top level with children") << 9 << int(DeptDeleteRule::HasChildren);
    }

    void deleteRule()
    {
        QFETCH(int, dept);
        QFETCH(int, rule);
        const DeptTree t = BuildDeptTree({row(1, "A", 0), row(8, "H", 0), row(9, "I", 0)},
                                         {row(2, "B", 1), row(3, "C", 2), row(10, "J", 9)});
        QCOMPARE(int(DeptDeleteCheck(t, nodeOf(t, dept))), rule);
    }

    void search_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        // Empty fields add no condition, so three of them select the whole table.
        QTest::newRow("nothing typed: everyone") << "" << "" << "" << "Select * from Userinfo" << QVariantList{};
        QTest::newRow("number") << "12" << "" << "" << "Select * from Userinfo where Userid=?" << QVariantList{"12"};
        // The text never becomes part of the SQL; it stays a single bound value, quotes included.
        QTest::newRow("quote in a name stays a value")
            << "" << "O'Brien' or '1'='1" << "" << "Select * from Userinfo where Name=?"
            << QVariantList{"O'Brien' or '1'='1"};
        // The conditions and their values keep the order number, name, machine, since placeholders
        // are matched by position.
        QTest::newRow("all three joined by and")
            << "7" << "张三" << "3"
            << "Select * from Userinfo where Userid=? and Name=? and "
               "Userid in (Select Userid from UserPower where ClientNumber=?)"
            << QVariantList{"7", "张三", "3"};
    }

    void search()
    {
        QFETCH(QString, uid);
        QFETCH(QString, name);
        QFETCH(QString, machine);
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        const BoundStatement s = StaffSearch(uid, name, machine);
        QCOMPARE(s.sql, sql);
        QCOMPARE(s.values, values);
    }

    void templateFiles_data()
    {
        QTest::addColumn<QString>("userid");
        QTest::addColumn<QString>("first");
        QTest::newRow("number") << "12" << "/p/Template/12_0.kor";
        QTest::newRow("leading zeros are the number") << "0012" << "/p/Template/12_0.kor";
        // The id becomes part of a file name, so anything but digits gives no files at all, and a
        // path cannot lead out of the Template folder.
        QTest::newRow("path in the id") << "../../etc/x" << "";
        QTest::newRow("sign") << "-5" << "";
        QTest::newRow("blank") << " 5" << "";
        QTest::newRow("empty") << "" << "";
        // Digits alone are not enough: the id is read as a number, and one that does not fit gives
        // no files.
        QTest::newRow("wider than 64 bits") << "99999999999999999999999" << "";
    }

    void templateFiles()
    {
        QFETCH(QString, userid);
        QFETCH(QString, first);
        const QStringList files = StaffTemplateFiles(QStringLiteral("/p"), userid);
        // An empty first column marks the ids that must be turned down.
        if (first.isEmpty()) {
            QVERIFY(files.isEmpty());
            return;
        }
        // Ten .kor files numbered 0 to 9 and one .dat file at the end.
        QCOMPARE(files.size(), 11);
        QCOMPARE(files.first(), first);
        QVERIFY(files[9].endsWith(QStringLiteral("_9.kor")));
        QVERIFY(files[10].endsWith(QStringLiteral(".dat")));
        // Iris templates stay.
        QVERIFY(!files.join(u' ').contains(QStringLiteral(".irs")));
    }

    void terminalsOfEachStaffMember()
    {
        const QHash<QString, QString> t =
            StaffTerminals({{"1", "1"}, {"1", "5"}, {"1", "12"}, {"2", "3"}, {"2", "7"}});
        // The terminals keep the order 1,5,12; sorted as text they would read 1,12,5.
        QCOMPARE(t.value(QStringLiteral("1")), QStringLiteral("1,5,12"));
        QCOMPARE(t.value(QStringLiteral("2")), QStringLiteral("3,7"));
        // A staff member without any terminal has no entry, and the lookup gives an empty text.
        QCOMPARE(t.value(QStringLiteral("9")), QString());
    }
};

// Nothing here touches widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestDepartments)
#include "tst_departments.moc"
