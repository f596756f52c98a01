#pragma once
// The in-memory list that a new fingerprint is checked against (1:N): the
// templates of the Template files, each with the staff number it belongs to.
// It is loaded once per run and then grows with every enrolment, up to a
// fixed capacity.

#include "FingerReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

class TemplateList {
public:
    static constexpr int kCapacity = 10000;

    int count() const { return static_cast<int>(templates_.size()); }
    bool full() const { return count() >= kCapacity; }
    // False, with nothing added, when the list is full.
    bool add(const QByteArray& feature, const QString& owner);
    const QList<QByteArray>& templates() const { return templates_; }
    QString owner(int index) const { return owners_.value(index); }
    // Appends another list's entries while there is room.
    void append(const TemplateList& other);
    void clear();

private:
    QList<QByteArray> templates_;
    QStringList owners_;
};

struct TemplateLoad {
    TemplateList list;
    bool completed = false;  // false: stopped, the list is empty
    int skipped = 0;         // files that gave no template
};

// Reads every "Template/*.kor" file of the program folder (plain files, in
// name order) while the list has room: the engine unpacks it and its first
// template joins the list, owned by the file name without its last six
// characters ("_", the finger digit and ".kor"). A file that does not unpack,
// or is longer than any template file, is skipped and stays in place.
// `stopped` is asked before each file; when it answers true the load ends
// with an empty list. `progress` gets the count modulo 100 after each file.
TemplateLoad LoadTemplateList(const QString& programDir, TemplateEngine& engine, const std::function<bool()>& stopped,
                              const std::function<void(int)>& progress = {});

}  // namespace quorvel
