#include "platform/FolderWalk.h"

#include "platform/FileNameBytes.h"
#include "platform/FileOpsInternal.h"
#include "platform/FindXT.h"
#include "platform/OwnItems.h"

#include <algorithm>
#include <dirent.h>
#include <optional>

namespace FileOps {

using namespace detail;

bool isAppBundleName(const QString &name)
{
    return FindXT(name).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0;
}

namespace {

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// One entry of a folder being walked. A file whose name is text keeps only
// that text, which becomes the item's name.
struct Entry
{
    QString name;     // null when the bytes are no valid UTF-8
    QByteArray bytes; // kept for a folder (it is opened by them) and for a name that is no text
    bool folder = false;
    bool text = false;
};

// Code unit order of the names' text; names that are no text (whose items
// are only ever counted) after them, by their bytes.
bool before(const Entry &a, const Entry &b)
{
    if (a.text && b.text)
        return a.name < b.name;
    if (a.text || b.text)
        return a.text;
    return a.bytes < b.bytes;
}

// Sorts the entries into walking order (`before`). Comparing whole names of
// a large folder is slow, as they lie all over memory, so each entry gets a
// key first: the eight code units of its name after what every text name of
// the folder shares, 0 past the name's end (no name holds a 0). Two text
// names whose keys differ are in the order of their keys, as the whole names
// would be; the rest is compared in full.
void sortEntries(std::vector<Entry> &entries)
{
    const QString *first = nullptr;
    qsizetype shared = 0;
    for (const Entry &e : entries) {
        if (!e.text)
            continue;
        if (!first) {
            first = &e.name;
            shared = e.name.size();
            continue;
        }
        const qsizetype n = std::min(shared, e.name.size());
        qsizetype i = 0;
        while (i < n && e.name[i] == (*first)[i])
            ++i;
        shared = i;
    }
    struct Key
    {
        quint64 high = 0; // units 0 to 3 after the shared part, the first in the highest bits
        quint64 low = 0;  // units 4 to 7
        quint32 index = 0;
    };
    std::vector<Key> keys(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        Key &key = keys[k];
        key.index = quint32(k);
        if (!entries[k].text)
            continue;
        const QString &name = entries[k].name;
        for (qsizetype i = 0; i < 8 && shared + i < name.size(); ++i)
            (i < 4 ? key.high : key.low) |= quint64(name[shared + i].unicode()) << (48 - 16 * (i % 4));
    }
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        const Entry &x = entries[a.index];
        const Entry &y = entries[b.index];
        if (x.text && y.text && (a.high != b.high || a.low != b.low))
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        return before(x, y);
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const Key &key : keys)
        sorted.push_back(std::move(entries[key.index]));
    entries = std::move(sorted);
}

// The entries of the open folder fd, in walking order; false when it cannot
// be read. What an entry is comes from the entry itself, never from what a
// link points to.
bool listEntries(int fd, std::vector<Entry> *out)
{
    // fdopendir takes its descriptor over: it gets a copy of its own, and fd
    // stays open for the folders below.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            ok = errno == 0;
            break;
        }
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QByteArrayView bytes(n);
        // The program's own temporary items are never taken nor entered.
        if (OwnItems::isOwnTemporaryName(bytes))
            continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        Entry e;
        e.folder = type == DT_DIR;
        if (std::optional<QString> text = FileNameBytes::decode(bytes)) {
            e.name = std::move(*text);
            e.text = true;
        }
        if (e.folder || !e.text)
            e.bytes = bytes.toByteArray();
        out->push_back(std::move(e));
    }
    ::closedir(dir);
    sortEntries(*out);
    return ok;
}

bool isHidden(const Entry &e) { return e.text ? e.name.startsWith(QLatin1Char('.')) : e.bytes.startsWith('.'); }

// The bundle test of a name that may be no text: its ending is ASCII, which
// a lossy reading keeps.
bool isBundle(const Entry &e) { return isAppBundleName(e.text ? e.name : QString::fromUtf8(e.bytes)); }

} // namespace

FolderWalk walkFolder(const QString &folder, bool withSubfolders, const std::atomic<bool> *stop)
{
    FolderWalk walk;
    // One frame per level the walk is in, each holding its folder open: the
    // folder below is opened relative to it, without following a link.
    struct Frame
    {
        explicit Frame(int folderFd) : fd(folderFd) {}
        Fd fd;
        std::vector<Entry> entries;
        size_t next = 0;
        // Its path and trail, shared by its items; none when its path is no text.
        std::shared_ptr<const ItemFolder> folder;
    };
    std::vector<std::unique_ptr<Frame>> stack;
    {
        auto top = std::make_unique<Frame>(
            ::open(enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        std::shared_ptr<const FolderTrail> trail
            = top->fd.get() < 0 ? nullptr : FolderTrail::rootedAt(folder, top->fd.get());
        if (!trail || !listEntries(top->fd.get(), &top->entries))
            return walk;
        top->folder = std::make_shared<const ItemFolder>(
            ItemFolder{folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'), std::move(trail)});
        stack.push_back(std::move(top));
    }
    walk.read = true;
    while (!stack.empty() && !stopped(stop)) {
        Frame &frame = *stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        Entry &e = frame.entries[frame.next++];
        const bool bundle = e.folder && isBundle(e);
        if (e.folder && !bundle) {
            if (!withSubfolders)
                continue;
            auto inner = std::make_unique<Frame>(::openat(
                frame.fd.get(), e.bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            FolderMark mark;
            const FolderMark *above = frame.folder ? &frame.folder->trail->marks.back() : nullptr;
            if (inner->fd.get() < 0 || !FolderTrail::markOf(inner->fd.get(), &mark, above)
                || !listEntries(inner->fd.get(), &inner->entries))
                continue; // passed over
            // Below a name that is no text the items are only counted.
            if (frame.folder && e.text)
                inner->folder = std::make_shared<const ItemFolder>(ItemFolder{
                    frame.folder->path + e.name + QLatin1Char('/'), frame.folder->trail->into(e.name, mark)});
            stack.push_back(std::move(inner));
            continue;
        }
        // A hidden bundle is taken only when the walk stays in the walked folder.
        if (isHidden(e) && !(bundle && !withSubfolders))
            continue;
        if (!frame.folder || !e.text) {
            ++walk.unrepresentable;
            continue;
        }
        walk.items.push_back(WalkedItem{frame.folder, std::move(e.name), bundle});
    }
    return walk;
}

} // namespace FileOps
