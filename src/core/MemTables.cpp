/*
 * Supplies the column lists that drive MemTable: one static list per row struct, pairing a column
 * name with a member pointer and, for limited texts, a size. The position in a list is the column
 * number that data(), headerData() and fieldIndex() work with, and fit() reads the sizes when a
 * row is appended or updated. A member left out of its list would still be stored, but would have
 * no column and no length limit.
 */
#include "MemTables.h"

namespace quorvel {

// Udept is a number here, while the other row types hold it as text. lPhotoData carries no size,
// so fit() leaves it whole.
const QList<MemField<MemUserRow>>& MemUserRow::fields()
{
    using R = MemUserRow;
    static const QList<MemField<R>> f = {
        {"Lsh", &R::Lsh},
        {"Ucode", &R::Ucode, 20},
        {"Uname", &R::Uname, 64},
        {"Upwd", &R::Upwd, 10},
        {"UCardNo", &R::UCardNo, 10},
        {"UAuth", &R::UAuth},
        {"Udept", &R::Udept},
        {"Ugroup", &R::Ugroup},
        {"Uattmode", &R::Uattmode},
        {"UFP1", &R::UFP1},
        {"UFP2", &R::UFP2},
        {"lRegStatus", &R::lRegStatus},
        {"lPhotoType", &R::lPhotoType},
        {"lPhotoLen", &R::lPhotoLen},
        {"lPhotoData", &R::lPhotoData},
    };
    return f;
}

const QList<MemField<MemRecordRow>>& MemRecordRow::fields()
{
    using R = MemRecordRow;
    // A size cuts silently: a Sensorid of 12 characters keeps its first 10.
    static const QList<MemField<R>> f = {
        {"Lsh", &R::Lsh},
        {"Ucode", &R::Ucode, 20},
        {"Uname", &R::Uname, 64},
        {"Udept", &R::Udept, 50},
        {"Uduty", &R::Uduty, 50},
        {"Udate", &R::Udate, 19},
        {"UStatusChar", &R::UStatusChar, 2},
        {"UStatusText", &R::UStatusText, 50},
        {"UAttFlag", &R::UAttFlag},
        {"UAttFlagName", &R::UAttFlagName, 50},
        {"UWorktype", &R::UWorktype},
        {"UOpenDoorFlag", &R::UOpenDoorFlag},
        {"Sensorid", &R::Sensorid, 10},
        {"SensorNumber", &R::SensorNumber, 20},
        {"SensorName", &R::SensorName, 50},
    };
    return f;
}

const QList<MemField<MemMessageRow>>& MemMessageRow::fields()
{
    using R = MemMessageRow;
    // Reordering entries moves the columns, so code that uses fixed column numbers must follow.
    static const QList<MemField<R>> f = {
        {"Lsh", &R::Lsh},
        {"Udept", &R::Udept, 50},
        {"Ucode", &R::Ucode, 20},
        {"Uname", &R::Uname, 64},
        {"Message_id", &R::Message_id},
        {"Message_Flag", &R::Message_Flag, 20},
        {"Message_SDate", &R::Message_SDate, 10},
        {"Message_EDate", &R::Message_EDate, 10},
        {"Message_Text", &R::Message_Text, 48},
    };
    return f;
}

const QList<MemField<MemAttPicRow>>& MemAttPicRow::fields()
{
    using R = MemAttPicRow;
    static const QList<MemField<R>> f = {
        {"Lsh", &R::Lsh},
        {"Udept", &R::Udept, 50},
        {"Ucode", &R::Ucode, 20},
        {"Uname", &R::Uname, 64},
        {"Utime", &R::Utime, 19},
        {"USecond", &R::USecond, 10},
    };
    return f;
}

}  // namespace quorvel
