// Pop-up notices: placement and stacking, sliding, staying, clicks.

#include "PopUp.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

// Drives TPopUp with a made-up panel edge and a 1000 by 700 work area, so the expected rectangles
// don't depend on the desktop. Each test sets the properties, calls ShowPopUp and reads the newest
// window from openWindows(). Geometry is compared right after the call where the starting position
// matters, while closing and sliding need the event loop and are waited for with the QTRY macros.
// OpenCount and openWindows() are checked along the way to see that stacking starts afresh.
class TestPopUp : public QObject {
    Q_OBJECT

    static void setUp(TPopUp& p, int edge, bool scroll)
    {
        p.edgeProvider = [edge] { return edge; };
        p.workAreaProvider = [] { return QRect(0, 0, 1000, 700); };
        p.StayMs = 100;
        if (!scroll)
            p.Options &= ~TPopUp::AllowScroll;
    }

private slots:
    void stackingAndRefusal()
    {
        TPopUp p;
        setUp(p, 3, false);
        QList<int> tops;
        // The loop ends only when ShowPopUp refuses. The first top is 700 - 121 = 579 and each
        // next one is 123 less, so a sixth would be at -36, above the work area.
        while (p.ShowPopUp())
            tops << p.openWindows().last()->geometry().top();
        // Upwards from the corner by the height plus 2 pixels; the sixth has no room.
        QCOMPARE(tops, (QList<int>{579, 456, 333, 210, 87}));
        QCOMPARE(p.OpenCount, 5);
        for (TfrmPopUp* w : p.openWindows())
            QCOMPARE(w->geometry().left(), 852);

        // Once they have all gone, the next one starts at the corner again.
        for (TfrmPopUp* w : p.openWindows())
            w->close();
        QTRY_VERIFY(p.openWindows().isEmpty());
        QCOMPARE(p.OpenCount, 0);
        QVERIFY(p.ShowPopUp());
        QCOMPARE(p.openWindows().last()->geometry(), QRect(852, 579, 148, 121));
    }

    void panelMovedResetsTheStack()
    {
        TPopUp p;
        int edge = 3;
        setUp(p, 3, false);
        // setUp captured the edge by value; this provider reads the local variable, so later
        // assignments reach the next ShowPopUp.
        p.edgeProvider = [&edge] { return edge; };
        QVERIFY(p.ShowPopUp());
        QVERIFY(p.ShowPopUp());
        edge = 1;
        QVERIFY(p.ShowPopUp());
        // The count restarts at 1 instead of reaching 3, and the window takes the first place at
        // the new edge.
        QCOMPARE(p.OpenCount, 1);
        QCOMPARE(p.openWindows().last()->geometry(), QRect(852, 0, 148, 121));
        edge = 0;
        QVERIFY(p.ShowPopUp());
        QCOMPARE(p.openWindows().last()->geometry(), QRect(0, 579, 148, 121));
    }

    void withoutScrollingItStaysThenSlidesOut()
    {
        TPopUp p;
        setUp(p, 3, false);
        QVERIFY(p.ShowPopUp());
        TfrmPopUp* w = p.openWindows().first();
        QCOMPARE(w->geometry().size(), QSize(148, 121));
        // Clearing AllowScroll removes the slide in, not the slide out: the full height is there
        // at once and shrinks after the stay.
        QTRY_VERIFY_WITH_TIMEOUT(w->geometry().height() < 121, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(p.openWindows().isEmpty(), 3000);
        QCOMPARE(p.OpenCount, 0);
    }

    void slidesInFromThePanel_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QRect>("full");
        // Each start is a strip one pixel thick against the panel's edge: for the bottom, top 700
        // - 1 = 699 with height 1, growing to top 579 with height 121.
        QTest::newRow("bottom") << 3 << QRect(852, 699, 148, 1) << QRect(852, 579, 148, 121);
        QTest::newRow("top") << 1 << QRect(852, 0, 148, 1) << QRect(852, 0, 148, 121);
        QTest::newRow("right") << 2 << QRect(999, 579, 1, 121) << QRect(852, 579, 148, 121);
        QTest::newRow("left") << 0 << QRect(0, 579, 1, 121) << QRect(0, 579, 148, 121);
    }

    void slidesInFromThePanel()
    {
        QFETCH(int, edge);
        QFETCH(QRect, start);
        QFETCH(QRect, full);
        TPopUp p;
        setUp(p, edge, true);
        p.StayMs = 200;
        QVERIFY(p.ShowPopUp());
        TfrmPopUp* w = p.openWindows().first();
        // No events have been processed since ShowPopUp, so the first strip is still there to
        // compare.
        QCOMPARE(w->geometry(), start);
        QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), full, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(p.openWindows().isEmpty(), 3000);
    }

    void unknownEdgeStaysUntilClicked()
    {
        TPopUp p;
        setUp(p, -1, true);
        QSignalSpy clicks(&p, &TPopUp::OnClick);
        QVERIFY(p.ShowPopUp());
        TfrmPopUp* w = p.openWindows().first();
        QTest::qWait(400);
        // Four times StayMs has passed, yet the window is still open.
        QCOMPARE(p.openWindows().size(), 1);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 100));
        QTRY_VERIFY(p.openWindows().isEmpty());
        QCOMPARE(clicks.count(), 1);
    }

    void clicks()
    {
        TPopUp p;
        setUp(p, 3, false);
        // Long enough that the stay cannot run out during the test, so each window that goes was
        // closed by its click.
        p.StayMs = 60000;
        p.URL = QStringLiteral("record:42");
        QSignalSpy clicked(&p, &TPopUp::OnClick);
        QSignalSpy url(&p, &TPopUp::OnURLClick);

        QVERIFY(p.ShowPopUp());
        QTest::mouseClick(p.openWindows().last()->textLabel(), Qt::RightButton);
        QTRY_VERIFY(p.openWindows().isEmpty());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).value<QObject*>(), &p);

        QVERIFY(p.ShowPopUp());
        QTest::mouseClick(p.openWindows().last()->textLabel(), Qt::LeftButton);
        QTRY_VERIFY(p.openWindows().isEmpty());
        QCOMPARE(url.count(), 1);
        QCOMPARE(url.at(0).at(1).toString(), QStringLiteral("record:42"));

        p.Options &= ~TPopUp::AllowHyperlink;
        QVERIFY(p.ShowPopUp());
        QTest::mouseClick(p.openWindows().last()->textLabel(), Qt::LeftButton);
        QTRY_VERIFY(p.openWindows().isEmpty());
        // The left click with the hyperlink allowed added nothing here; without the option it
        // counts as a plain click, taking this from 1 to 2 while url stays at 1.
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(url.count(), 1);

        QVERIFY(p.ShowPopUp());
        QTest::mouseClick(p.openWindows().last()->titleLabel(), Qt::MiddleButton);
        QTRY_VERIFY(p.openWindows().isEmpty());
        QCOMPARE(clicked.count(), 3);
        QCOMPARE(p.OpenCount, 0);
    }

    void textAndTitle()
    {
        TPopUp p;
        setUp(p, 3, false);
        p.Text = QStringLiteral("编号：42\r\n姓名：张三");
        p.Title = QString();
        p.Width = 250;
        p.Height = 150;
        QVERIFY(p.ShowPopUp());
        TfrmPopUp* w = p.openWindows().last();
        QCOMPARE(w->textLabel()->text(), p.Text);
        QCOMPARE(w->textLabel()->geometry().left(), 126);
        // QRect::right() is left + width - 1, so a value below 250 keeps the label inside the
        // window.
        QVERIFY(w->textLabel()->geometry().right() < 250);
        QCOMPARE(w->titleLabel()->geometry().left(), 8);  // no icon
        // The corner position follows the size set: 1000 - 250 = 750 and 700 - 150 = 550.
        QCOMPARE(w->geometry(), QRect(750, 550, 250, 150));
    }
};

QTEST_MAIN(TestPopUp)
#include "tst_popup.moc"
