#pragma once
// The data rows of a test that runs once on each database.

#include "TestDatabases.h"

#include <QTest>

Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace quorvel::testing {

// A "backend" column with one row per database.
inline void BackendRows()
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow("SQLite") << Backend::SQLite;
    QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
}

}  // namespace quorvel::testing
