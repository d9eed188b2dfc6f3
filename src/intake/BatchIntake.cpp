#include "intake/BatchIntake.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

namespace {

bool isHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

ItemKind kindOf(const QFileInfo &info)
{
    if (!info.isDir())
        return ItemKind::File;
    return isAppBundleName(info.fileName()) ? ItemKind::AppBundle : ItemKind::Folder;
}

BatchEntry entryFor(const QFileInfo &info)
{
    return BatchEntry{info.absoluteFilePath(), info.fileName(), kindOf(info)};
}

// The item a link points to, or the item itself. nullopt for a dangling link.
std::optional<QFileInfo> resolved(const QFileInfo &info)
{
    if (!info.isSymLink())
        return info;
    QFileInfo target(info.canonicalFilePath());
    if (target.filePath().isEmpty() || !target.exists())
        return std::nullopt;
    return target;
}

constexpr auto kListAll = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The items of one dropped folder without descending: visible files, and
// application bundles even when hidden; other folders are not entered.
bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

void takeFolderItems(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel)
{
    QDirIterator it(folder, kListAll);
    while (it.hasNext() && !cancelled(cancel)) {
        it.next();
        const auto item = resolved(it.fileInfo());
        if (!item)
            continue;
        if (!item->isDir()) {
            if (!isHiddenName(item->fileName()))
                out.push_back(entryFor(*item));
        } else if (isAppBundleName(item->fileName())) {
            out.push_back(entryFor(*item));
        }
    }
}

void sortByName(BatchEntries &batch)
{
    // Case-insensitive name order, then exact name and path for a stable,
    // predictable order of equal names.
    std::stable_sort(batch.begin(), batch.end(), [](const BatchEntry &a, const BatchEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        const int e = a.name.compare(b.name);
        return e != 0 ? e < 0 : a.path < b.path;
    });
}

} // namespace

RowIcon rowIconFor(ItemKind kind, IntakeSource source)
{
    switch (kind) {
    case ItemKind::Folder: return RowIcon::IconFol;
    case ItemKind::AppBundle: return source == IntakeSource::AppIcon ? RowIcon::IconFol : RowIcon::IconApp;
    case ItemKind::File: break;
    }
    return RowIcon::IconDoc;
}

bool isAppBundleName(const QString &name) { return name.endsWith(QLatin1String(".app")); }

void SubfolderLoop(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel)
{
    // Depth first with an explicit stack: deep trees cannot exhaust the call stack.
    std::vector<QString> pending{folder};
    while (!pending.empty() && !cancelled(cancel)) {
        const QString current = pending.back();
        pending.pop_back();
        const QFileInfo dirInfo(current);
        if (!dirInfo.isDir())
            continue;
        std::vector<QString> subfolders;
        QDirIterator it(current, kListAll);
        while (it.hasNext() && !cancelled(cancel)) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Real subfolders are entered whatever their name; bundles and
            // links never are.
            if (info.isDir() && !info.isSymLink() && !isAppBundleName(info.fileName())) {
                subfolders.push_back(info.absoluteFilePath());
                continue;
            }
            const auto item = resolved(info);
            if (item && !isHiddenName(item->fileName()))
                out.push_back(entryFor(*item));
        }
        // Visit subfolders in listing order.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

QString countText(int count)
{
    if (count >= 2)
        return QString::number(count) + QStringLiteral(" Files  loaded.");
    if (count == 1)
        return QStringLiteral("1 File  loaded.");
    return QString();
}

QString removalCountText(int count)
{
    if (count > 1)
        return QString::number(count) + QStringLiteral(" items  loaded.");
    if (count == 1)
        return QStringLiteral("1 item  loaded.");
    return QStringLiteral("R e a d y");
}

void removeRows(BatchEntries &batch, std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (*r >= 0 && *r < static_cast<int>(batch.size()))
            batch.erase(batch.begin() + *r);
}

IntakeOutcome takeItems(const QStringList &paths, IntakeSource source, const IntakeSettings &settings,
                        const IntakeState &state)
{
    IntakeOutcome out;
    out.source = source;

    // The current drop: items that can no longer be found are skipped, the
    // rest of the drop is still taken.
    std::vector<QFileInfo> items;
    for (const QString &p : paths) {
        if (p.isEmpty())
            continue;
        QFileInfo info(QDir::current().absoluteFilePath(p));
        if (info.exists() || info.isSymLink())
            items.push_back(info);
    }
    if (items.empty())
        return out; // an empty intake changes nothing

    out.changed = true;
    out.newBatch = !(settings.AddFilesStatus && state.sortEnabled);
    // After an undo the rows stay listed while the count is 0; they are not
    // carried into the next batch.
    const bool carryOld = !out.newBatch && state.batch && !(state.undoLogEmpty && state.AnzahlDatei == 0);
    BatchEntries taken;

    const bool single = items.size() == 1;
    const QFileInfo &first = items.front();
    // A single folder, or a link to one, is opened; only the walk inside it
    // never follows links.
    const bool openFolder = single && first.isDir()
                            && (source == IntakeSource::AppIcon || !isAppBundleName(first.fileName()));
    if (!openFolder) {
        for (const QFileInfo &info : items)
            taken.push_back(entryFor(info));
    } else if (settings.SubFolderStatus) {
        SubfolderLoop(first.absoluteFilePath(), taken, settings.cancel);
    } else {
        takeFolderItems(first.absoluteFilePath(), taken, settings.cancel);
    }
    if (cancelled(settings.cancel))
        return IntakeOutcome{};

    if (carryOld) {
        out.batch = *state.batch;
        out.batch.insert(out.batch.end(), std::make_move_iterator(taken.begin()),
                         std::make_move_iterator(taken.end()));
    } else {
        out.batch = std::move(taken);
    }
    sortByName(out.batch);

    const int n = static_cast<int>(out.batch.size());
    out.statusText = countText(n);
    if (n == 0)
        out.statusText = QStringLiteral("Folder contains no Files.");
    return out;
}
