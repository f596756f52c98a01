#pragma once
// What the tests of one terminal's staff transfers share: a fresh database
// of a backend, and a frame terminal on TCP beside it with a program folder.

#include "CommandRigs.h"
#include "Database.h"
#include "StaffFixtures.h"
#include "StaffTransfer.h"
#include "TestDatabases.h"

namespace testing::staff {

// False when the backend cannot be had and need not be (the test skips).
inline bool OpenDatabase(quorvel::testing::TestDatabases& dbs, quorvel::testing::Backend backend, TDM& dm)
{
    QString why;
    const QString connection = dbs.fresh(backend, &why);
    if (connection.isEmpty()) {
        if (backend == quorvel::testing::Backend::PostgreSQL && !quorvel::testing::TestDatabases::postgresRequired())
            return false;
        qFatal("no database: %s", qPrintable(why));
    }
    if (!dm.open(connection))
        qFatal("database: %s", qPrintable(dm.lastError()));
    return true;
}

// A frame terminal on TCP (machine 7, client number kClient), a database and a program folder.
struct FrameDbRig : ::testing::TcpRig, ::testing::ProgramFolder {
    TDM dm;
    quorvel::StaffTransferSettings settings;

    explicit FrameDbRig(QDateTime now) : ::testing::TcpRig(std::move(now)) {}
    // False (the test skips) when the backend cannot be had.
    bool setUp(quorvel::testing::TestDatabases& dbs, quorvel::testing::Backend backend,
               const QString& model = QStringLiteral("X628"))
    {
        if (!OpenDatabase(dbs, backend, dm))
            return false;
        if (!::testing::TcpRig::setUp(7))
            qFatal("no simulator link");
        terminal().setModel(model.toLatin1());
        machine().ModelName = model;
        machine().ClientNumber = 1;
        machine().ClientName = QStringLiteral("A");
        settings.programDir = path;
        return true;
    }
    void verifyTemplates(const QList<sim::StaffMember>& members) { VerifyTemplates(path + QStringLiteral("Template"), members); }
};

}  // namespace testing::staff
