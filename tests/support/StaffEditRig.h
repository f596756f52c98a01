#pragma once
// The main window on a fresh database, shown as at start, for the tests that
// work the staff editor and the rights dialogs through their ribbon
// commands: the dialogs come to a handler of the test through the window's
// dialog runner; rows are read back from the database and from the staff
// grid's view.

#include "BackendRows.h"
#include "FrmMain.h"
#include "WindowRig.h"

#include <QAction>
#include <QDialog>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>

#include <functional>

// In a test function: the window opened, or the test skipped (PostgreSQL
// without a server, unless it is required) or failed.
#define STAFF_RIG_OPENED(opened, backend)                                   \
    do {                                                                    \
        if (!(opened)) {                                                    \
            if (::testing::StaffEditRig::skipped(backend))                  \
                QSKIP("no PostgreSQL server");                              \
            QFAIL("no window");                                             \
        }                                                                   \
    } while (false)

namespace testing {

struct StaffEditRig {
    std::unique_ptr<quorvel::testing::TestDatabases> dbs = std::make_unique<quorvel::testing::TestDatabases>();
    std::unique_ptr<WindowRig> rig;
    std::unique_ptr<quorvel::TFrmMain> form;

    bool start() { rig = std::make_unique<WindowRig>(); return rig->start(); }
    void stop()
    {
        form.reset();
        rig.reset();
    }

    // The window, shown, with the device family set. False when the backend
    // cannot be had (the test then skips PostgreSQL unless it is required).
    bool open(quorvel::testing::Backend backend, int family, const std::function<void()>& before = {})
    {
        form = rig->window(*dbs, backend);
        if (!form)
            return false;
        if (before)
            before();
        if (form->FormShow() != quorvel::ShowResult::Shown)
            return false;
        form->setDeviceType(family);
        return true;
    }
    static bool skipped(quorvel::testing::Backend backend)
    {
        return backend == quorvel::testing::Backend::PostgreSQL && !quorvel::testing::TestDatabases::postgresRequired();
    }

    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q = form->dm().query();
        bool ok = q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok)
            qInfo("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return ok;
    }
    // Each row of the statement as its values joined by "|" (NULL as "<null>").
    QStringList rows(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q = form->dm().query();
        QStringList out;
        if (!q.prepare(sql))
            return {QStringLiteral("prepare failed")};
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            return {q.lastError().text()};
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << cells.join(u'|');
        }
        return out;
    }

    // Triggers the command; every dialog it shows goes to `operate`. The
    // number of dialogs shown.
    int run(const char* command, const std::function<void(QDialog&)>& operate)
    {
        int shown = 0;
        form->setDialogRunner([&](QDialog& d) {
            ++shown;
            operate(d);
            return d.result();
        });
        form->action(QString::fromLatin1(command))->trigger();
        form->setDialogRunner({});
        return shown;
    }

    QTableView* grid() const { return form->findChild<QTableView*>(QStringLiteral("cxGrid2")); }
    QTreeWidget* deptTree() const { return form->findChild<QTreeWidget*>(QStringLiteral("cxTreeView1")); }
    // The staff grid's rows as the view shows them: the given columns joined by "|".
    QStringList gridRows(const QList<int>& columns) const
    {
        QStringList out;
        const QAbstractItemModel* m = grid()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c : columns)
                cells << m->index(r, c).data().toString();
            out << cells.join(u'|');
        }
        return out;
    }
    // Selects the grid rows of these staff numbers.
    void selectStaff(const QStringList& userids) const
    {
        QTableView* g = grid();
        g->clearSelection();
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            if (userids.contains(g->model()->index(r, 0).data().toString()))
                g->selectionModel()->select(g->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QStringList boxes(const QString& kind = {}) const { return rig->prompter.texts(kind); }
};

}  // namespace testing
