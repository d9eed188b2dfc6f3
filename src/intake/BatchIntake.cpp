#include "intake/BatchIntake.h"

#include "platform/FileNameBytes.h"
#include "platform/OwnItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Folders are read as bytes: a name is text only when its bytes are valid
// UTF-8, and what an entry is comes from the entry itself, never from what a
// link points to.
enum class EntryKind { File, Folder, Link, Other };

struct RawEntry
{
    QByteArray name;
    EntryKind kind = EntryKind::Other;
};

EntryKind entryKind(int folderFd, const dirent *d)
{
    switch (d->d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
    }
    struct stat st;
    if (::fstatat(folderFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Other;
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return EntryKind::File;
    case S_IFDIR: return EntryKind::Folder;
    case S_IFLNK: return EntryKind::Link;
    default: return EntryKind::Other;
    }
}

// The entries of one folder. The handed-over folder itself may be reached
// through a link (the user chose it); a folder met inside it is opened only
// when it still is a folder and no link.
std::vector<RawEntry> listFolder(const QByteArray &path, bool followLink, std::pair<quint64, quint64> *mark)
{
    std::vector<RawEntry> entries;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return entries;
    // The very folder listed, for the trail of its items.
    if (!FileOps::FolderTrail::markOf(fd, mark)) {
        ::close(fd);
        return entries;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        // The program's own temporary items are never taken nor entered.
        if (name == "." || name == ".." || OwnItems::isOwnTemporaryName(name))
            continue;
        entries.push_back(RawEntry{name, entryKind(::dirfd(dir), d)});
    }
    ::closedir(dir);
    return entries;
}

QByteArray childPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool isHiddenBytes(const QByteArray &name) { return name.startsWith('.'); }
bool isAppBundleBytes(const QByteArray &name) { return name.endsWith(".app"); }

// Takes one entry into `out`, or counts it when its path cannot be named.
void take(const QByteArray &path, const QByteArray &name, ItemKind kind, BatchEntries &out, int *unrepresentable,
          const std::shared_ptr<const FileOps::FolderTrail> &trail)
{
    const auto textPath = FileNameBytes::decode(path);
    const auto textName = FileNameBytes::decode(name);
    if (!textPath || !textName) {
        if (unrepresentable)
            ++*unrepresentable;
        return;
    }
    out.push_back(BatchEntry{*textPath, *textName, kind, trail});
}

// The trail of a handed-over folder itself.
std::shared_ptr<FileOps::FolderTrail> rootTrail(const QString &folder)
{
    auto trail = std::make_shared<FileOps::FolderTrail>();
    trail->root = folder;
    trail->marks.resize(1);
    return trail;
}

// The items of one dropped folder without descending: visible files and
// links, and application bundles even when hidden; other folders are not
// entered.
void takeFolderItems(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel,
                     int *unrepresentable)
{
    const QByteArray root = QFile::encodeName(folder);
    const auto trail = rootTrail(folder);
    for (const RawEntry &e : listFolder(root, true, &trail->marks[0])) {
        if (cancelled(cancel))
            return;
        const QByteArray path = childPath(root, e.name);
        if (e.kind == EntryKind::Folder) {
            if (isAppBundleBytes(e.name))
                take(path, e.name, ItemKind::AppBundle, out, unrepresentable, trail);
        } else if (!isHiddenBytes(e.name)) {
            take(path, e.name, ItemKind::File, out, unrepresentable, trail);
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

void SubfolderLoop(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel, int *unrepresentable)
{
    // Depth first with an explicit stack: deep trees cannot exhaust the call
    // stack. Paths stay bytes until an item is taken, so a folder whose name
    // is no valid UTF-8 is still searched and each item in it counted.
    // Each folder's trail says which folders it was reached through; a name
    // that is no text leaves its folder's items without one (they are only
    // counted).
    struct Pending
    {
        QByteArray path;
        bool followLink;
        bool top; // the handed-over folder
        std::shared_ptr<const FileOps::FolderTrail> above;
        QByteArray name;
    };
    std::vector<Pending> pending{{QFile::encodeName(folder), true, true, nullptr, {}}};
    while (!pending.empty() && !cancelled(cancel)) {
        const Pending current = pending.back();
        pending.pop_back();
        std::vector<std::pair<QByteArray, QByteArray>> subfolders;
        std::pair<quint64, quint64> mark;
        const std::vector<RawEntry> listed = listFolder(current.path, current.followLink, &mark);
        std::shared_ptr<const FileOps::FolderTrail> trail;
        if (current.top) {
            auto root = rootTrail(folder);
            root->marks[0] = mark;
            trail = std::move(root);
        } else if (const auto name = current.above ? FileNameBytes::decode(current.name) : std::nullopt) {
            trail = current.above->into(*name, mark);
        }
        for (const RawEntry &e : listed) {
            if (cancelled(cancel))
                return;
            const QByteArray path = childPath(current.path, e.name);
            // Real subfolders are entered whatever their name; bundles and
            // links never are.
            if (e.kind == EntryKind::Folder && !isAppBundleBytes(e.name)) {
                subfolders.emplace_back(path, e.name);
                continue;
            }
            if (isHiddenBytes(e.name))
                continue;
            const ItemKind kind = e.kind == EntryKind::Folder ? ItemKind::AppBundle : ItemKind::File;
            take(path, e.name, kind, out, unrepresentable, trail);
        }
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub)
            pending.push_back(Pending{sub->first, false, false, trail, sub->second});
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
        for (const QFileInfo &info : items)
            taken.push_back(entryFor(info));
    } else if (settings.SubFolderStatus) {
        SubfolderLoop(first.absoluteFilePath(), taken, settings.cancel, &out.unrepresentable);
    } else {
        takeFolderItems(first.absoluteFilePath(), taken, settings.cancel, &out.unrepresentable);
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
