#include "intake/BatchIntake.h"

#include "platform/FileNameBytes.h"
#include "platform/FolderWalk.h"
#include "platform/OwnItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <algorithm>

namespace {

ItemKind kindOf(const QFileInfo &info)
{
    if (!info.isDir())
        return ItemKind::File;
    return isAppBundleName(info.fileName()) ? ItemKind::AppBundle : ItemKind::Folder;
}

// The records of the folders of the items handed over by themselves, one per
// folder: items of one folder share its path and trail, as the items a walk
// finds in one folder do.
using ItemFolders = QHash<QString, std::shared_ptr<const FileOps::ItemFolder>>;

// An item handed over by itself, with the trail of its folder as it stands
// now: Sort acts on the item only through that very folder. The trail is
// null when no folder stands there any more.
BatchEntry entryFor(const QFileInfo &info, ItemFolders &folders)
{
    const QString folderPath = BatchEntry::folderPathOf(info.absoluteFilePath());
    auto folder = folders.find(folderPath);
    if (folder == folders.end())
        folder = folders.insert(folderPath, std::make_shared<const FileOps::ItemFolder>(FileOps::ItemFolder{
                                                folderPath, FileOps::FolderTrail::ofFolder(info.absolutePath())}));
    return BatchEntry(*folder, info.fileName(), kindOf(info));
}

bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Takes what the walk of a dropped folder found.
void takeWalk(const QString &folder, bool withSubfolders, BatchEntries &out, const std::atomic<bool> *cancel,
              int *unrepresentable)
{
    FileOps::FolderWalk walk = FileOps::walkFolder(folder, withSubfolders, cancel);
    out.reserve(out.size() + walk.items.size());
    for (FileOps::WalkedItem &item : walk.items)
        out.emplace_back(std::move(item.folder), std::move(item.name),
                         item.bundle ? ItemKind::AppBundle : ItemKind::File);
    if (unrepresentable)
        *unrepresentable += walk.unrepresentable;
}

// The batch's order in full: names with letter case ignored, then the exact
// names, then the paths, so that equal names keep a predictable order.
bool inNameOrder(const BatchEntry &a, const BatchEntry &b)
{
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    const int e = a.name.compare(b.name);
    return e != 0 ? e < 0 : a.path() < b.path();
}

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// How many leading code units every name shares: ASCII, letter case ignored.
qsizetype sharedAsciiPrefix(const BatchEntries &batch)
{
    if (batch.empty())
        return 0;
    const QString &first = batch.front().name;
    qsizetype shared = 0;
    while (shared < first.size() && first[shared].unicode() < 0x80)
        ++shared;
    for (const BatchEntry &e : batch) {
        const qsizetype n = std::min(shared, e.name.size());
        qsizetype i = 0;
        while (i < n && foldAscii(e.name[i].unicode()) == foldAscii(first[i].unicode()))
            ++i;
        shared = i;
    }
    return shared;
}

// Sorts the batch into name order. Comparing whole names of a large batch is
// slow, as they lie all over memory, so each entry gets a key first: the
// eight code units of its name after what every name shares, letter case
// folded, when they are ASCII. Two such keys that differ decide as the whole
// names would; the rest is compared in full. Equal entries keep their order.
void sortByName(BatchEntries &batch)
{
    struct Key
    {
        quint64 folded = 0; // the first unit in the highest byte; 0 past the name's end
        quint32 index = 0;
        bool ascii = true; // `folded` holds the whole window
    };
    const qsizetype shared = sharedAsciiPrefix(batch);
    std::vector<Key> keys(batch.size());
    for (size_t k = 0; k < batch.size(); ++k) {
        Key &key = keys[k];
        key.index = quint32(k);
        const QString &name = batch[k].name;
        for (qsizetype i = 0; i < 8 && shared + i < name.size(); ++i) {
            const char16_t c = name[shared + i].unicode();
            if (c >= 0x80) {
                key.ascii = false;
                break;
            }
            key.folded |= quint64(foldAscii(c)) << (56 - 8 * i);
        }
    }
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.ascii && b.ascii && a.folded != b.folded)
            return a.folded < b.folded;
        const BatchEntry &x = batch[a.index];
        const BatchEntry &y = batch[b.index];
        if (inNameOrder(x, y))
            return true;
        return !inNameOrder(y, x) && a.index < b.index;
    });
    BatchEntries sorted;
    sorted.reserve(batch.size());
    for (const Key &key : keys)
        sorted.push_back(std::move(batch[key.index]));
    batch = std::move(sorted);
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

bool isAppBundleName(const QString &name) { return FileOps::isAppBundleName(name); }

BatchEntry entryForItem(const QString &path)
{
    ItemFolders folders;
    return entryFor(QFileInfo(path), folders);
}

void SubfolderLoop(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel, int *unrepresentable)
{
    takeWalk(folder, true, out, cancel, unrepresentable);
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
        // Text that does not lead back to exactly one name is never guessed at.
        if (!FileNameBytes::isRepresentable(p)) {
            ++out.unrepresentable;
            continue;
        }
        QFileInfo info(QDir::current().absoluteFilePath(p));
        // An item under the program's reserved temporary names is refused: a
        // placement under that name would be taken for a leftover.
        if (OwnItems::isOwnTemporaryName(info.fileName()))
            continue;
        if (info.exists() || info.isSymLink())
            items.push_back(info);
    }
    if (items.empty())
        return out; // an empty intake changes nothing

    out.changed = true;
    out.newBatch = !(settings.AddFilesStatus && state.batchWaiting);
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
        ItemFolders folders;
        for (const QFileInfo &info : items) {
            BatchEntry entry = entryFor(info, folders);
            if (entry.trail()) // its folder went meanwhile: as an item that is gone
                taken.push_back(std::move(entry));
        }
    } else if (settings.SubFolderStatus) {
        SubfolderLoop(first.absoluteFilePath(), taken, settings.cancel, &out.unrepresentable);
    } else {
        takeWalk(first.absoluteFilePath(), false, taken, settings.cancel, &out.unrepresentable);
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

DroppedItems droppedItems(const QByteArray &uriList)
{
    DroppedItems out;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Raw bytes in a line would be read as UTF-8 and any that are not
        // replaced: such a name is counted here, before it can change.
        if (!FileNameBytes::isValidUtf8(line)) {
            if (line.startsWith("file:"))
                ++out.unrepresentable;
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.isEmpty())
            continue;
        if (const auto text = FileNameBytes::decode(path))
            out.paths << *text;
        else
            ++out.unrepresentable;
    }
    return out;
}

FirstDroppedItem firstDroppedItem(const QByteArray &uriList)
{
    for (const QByteArray &line : uriList.split('\n')) {
        const QByteArray item = line.trimmed();
        if (item.isEmpty() || item.startsWith('#'))
            continue;
        const DroppedItems items = droppedItems(item);
        FirstDroppedItem first;
        if (!items.paths.isEmpty())
            first.path = items.paths.first();
        first.unrepresentable = items.unrepresentable > 0;
        return first;
    }
    return {};
}

QString unrepresentableText(int count)
{
    if (count == 1)
        return QStringLiteral("1 item could not be taken because its name cannot be represented.");
    return QStringLiteral("%1 items could not be taken because their names cannot be represented.").arg(count);
}
