#pragma once
// The department list of a terminal that shows department names:
//   0x62 delete all: data FF FF; status 0, 1 when refused (dept_delete_refused)
//   0x61 upload: count n (1 to 20), then n 14-byte records (Deptid 2 bytes,
//        name 10 bytes padded with 0, SupDeptid 2 bytes; numbers high byte
//        first); a department of the same Deptid is replaced. The reply's
//        status is dept_upload_status (default 0); status 1 is a refusal and
//        keeps nothing.
// Names are kept as the record's bytes up to the first 0, shown as GBK text.
// State file keys: "departments", "dept_delete_refused", "dept_upload_status".

#include "SimArea.h"

namespace sim {

struct Department {
    int id = 0;
    QByteArray name;  // the bytes the terminal keeps
    int parent = 0;
    bool operator==(const Department&) const = default;
};

class DepartmentArea : public Area {
public:
    explicit DepartmentArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    QList<Department> departments() const { return locked(departments_); }
    void setDepartments(const QList<Department>& d) { lockedSet(departments_, d); }
    void setDeleteRefused(bool refused) { lockedSet(deleteRefused_, refused); }
    void setUploadStatus(quint8 status) { lockedSet(uploadStatus_, status); }
    // The number of upload requests answered, and the record count of each.
    QList<int> uploadCounts() const { return locked(uploadCounts_); }

private:
    QList<Department> departments_;
    bool deleteRefused_ = false;
    quint8 uploadStatus_ = 0;
    QList<int> uploadCounts_;
};

}  // namespace sim
