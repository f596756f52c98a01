/*
 * Keeps the templates for the 1:N search and fills them from the Template folder. Templates and
 * owners sit in two parallel lists, so an index found by matching also gives the owner; every
 * change must touch both.
 */
#include "FingerTemplates.h"

#include "TemplateFiles.h"

#include <QDir>
#include <QFile>

namespace quorvel {

bool TemplateList::add(const QByteArray& feature, const QString& owner)
{
    if (full())
        return false;
    templates_.append(feature);
    owners_.append(owner);
    return true;
}

void TemplateList::append(const TemplateList& other)
{
    for (int i = 0; i < other.count() && !full(); ++i)
        add(other.templates_[i], other.owners_[i]);
}

void TemplateList::clear()
{
    templates_.clear();
    owners_.clear();
}

TemplateLoad LoadTemplateList(const QString& programDir, TemplateEngine& engine, const std::function<bool()>& stopped,
                              const std::function<void(int)>& progress)
{
    TemplateLoad load;
    const QDir folder(QDir(programDir).filePath(QStringLiteral("Template")));
    const QStringList files =
        folder.entryList({QStringLiteral("*.kor")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : files) {
        if (load.list.full())
            break;
        // A stop discards what was loaded and leaves `completed` false, so a partial list can't
        // pass for a whole one.
        if (stopped && stopped()) {
            load.list.clear();
            return load;
        }
        QFile f(folder.filePath(name));
        const bool readable = f.open(QIODevice::ReadOnly) && f.size() <= kMaxFramedFileSize;
        const QByteArray bytes = readable ? f.read(kMaxFramedFileSize) : QByteArray();
        const auto pair = readable ? engine.unpack(bytes) : std::nullopt;
        // "1234_5.kor" gives owner "1234". A name of six characters or fewer would leave no owner,
        // so it is counted as skipped.
        if (pair && name.size() > 6)
            load.list.add(pair->first, name.left(name.size() - 6));
        else
            ++load.skipped;
        if (progress)
            progress(load.list.count() % 100);
    }
    // Also reached when the list filled up before the last file.
    load.completed = true;
    return load;
}

}  // namespace quorvel
