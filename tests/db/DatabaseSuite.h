#pragma once
// One suite for both databases: each backend supplies fresh copies of the
// shipped database, a view of its schema, and the ways it fails to open; the
// cases themselves are the same for SQLite and PostgreSQL.

#include "Database.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

class DatabaseSuite : public QObject {
    Q_OBJECT

protected:
    // Empty when the backend can be used, else why not.
    virtual QString unavailable() = 0;
    // Set when a backend that is not there must fail the run instead of skipping it.
    virtual bool required() const { return false; }
    // The connection string of a fresh copy of the shipped database.
    virtual QString freshDatabase() = 0;
    // Every table, column, default, view and index, and the row count of each
    // table, as comparable lines.
    virtual QStringList schemaSnapshot(quorvel::TDM& dm) = 0;
    // The ways this backend fails to open, by row name; `failingConnection`
    // prepares the named one and gives its connection string, `endFailure`
    // undoes what it prepared.
    virtual QStringList failureCases() = 0;
    virtual QString failingConnection(const QString& name) = 0;
    virtual void endFailure() {}
    // Drops what freshDatabase made.
    virtual void dropDatabases() {}

    // Runs one statement with positional values; false (with a warning) when it fails.
    static bool run(quorvel::TDM& dm, const QString& sql, const QVariantList& values = {});
    // The first column of the first row, or an invalid value.
    static QVariant scalar(quorvel::TDM& dm, const QString& sql, const QVariantList& values = {});
    static QStringList columnsOf(quorvel::TDM& dm, const QString& table);

private slots:
    void initTestCase();
    void cleanup();

    void firstStartMakesEveryObject();
    void upgradedTablesHaveTheirDefaults();
    void recordViewJoinsItsTables();
    void secondStartChangesNothingElse();
    void removingTheMarkerRepeatsOneTimeStepsHarmlessly();
    void failedStepIsLoggedAndTriedAgain();
    void userClientViewOfOtherColumnsIsMadeAnew();
    void duplicateRecordsKeepTheirRows();
    void userCtrlLogIsMadeWhenMissing();
    void statusTableEndsWith16Rows_data();
    void statusTableEndsWith16Rows();
    void missingStatusTableIsReported();
    void recordQueryRangeHoldsWholeDays_data();
    void recordQueryRangeHoldsWholeDays();
    void recordAlreadyStoredIsRecognised();
    void reopenWhileQueriesAreOpen();
    void openFailures_data();
    void openFailures();

    // Departments, staff and the export snapshot (StaffSuite.cpp).
    void departmentsGetTheirIdsAndMoveTheirStaff();
    void twoProgramsAddDepartmentsAtOnce();
    void staffDeleteSurvivesMissingTables();
    void staffSearchMoveAndSubtrees();
    void exportSnapshotReadsTheListedRows();
};
