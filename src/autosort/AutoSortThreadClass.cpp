#include "autosort/AutoSortThreadClass.h"

#include "platform/OwnItems.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class EntryKind { File, Folder, Link };

struct Listed
{
    QString name;
    EntryKind kind;
};

bool isHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// The name as text, or nullopt when its bytes are not UTF-8 (such a name would
// not come back to the same bytes, so the item could not be found again).
std::optional<QString> nameText(const char *bytes)
{
    const QByteArray raw(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(raw);
    if (decoder.hasError() || text.toUtf8() != raw)
        return std::nullopt;
    return text;
}

// The entries of one folder worth looking at, in the rule loader's order;
// nullopt when the folder cannot be read. The folder is opened without
// following a link in its last part, unless it is the watched folder itself.
std::optional<std::vector<Listed>> listFolder(const QString &folder, bool followLink,
                                              std::pair<quint64, quint64> *mark)
{
    const QByteArray path = QFile::encodeName(folder);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0)
        return std::nullopt;
    // What was listed is this very folder: the run checks it is still there.
    if (!FileOps::FolderTrail::markOf(fd, mark)) {
        ::close(fd);
        return std::nullopt;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Listed> out;
    while (const dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (OwnItems::isOwnTemporaryName(QByteArray::fromRawData(n, int(qstrlen(n)))))
            continue;
        const auto name = nameText(n);
        if (!name)
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        const EntryKind kind = type == DT_DIR ? EntryKind::Folder : type == DT_LNK ? EntryKind::Link : EntryKind::File;
        out.push_back({*name, kind});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
    return out;
}

QString folderPrefix(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

bool AutoSortThreadClass::isAppBundleName(const QString &name)
{
    return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

bool AutoSortThreadClass::GetFilesToSort(const QString &folder, bool withSubfolders, const std::atomic<bool> *stop)
{
    Dateien.clear();
    if (withSubfolders)
        return SubfolderLoop(folder, stop);

    auto trail = std::make_shared<FileOps::FolderTrail>();
    trail->root = folder;
    trail->marks.resize(1);
    const auto listed = listFolder(folder, true, &trail->marks[0]);
    if (!listed)
        return false;
    const QString prefix = folderPrefix(folder);
    for (const Listed &e : *listed) {
        if (e.kind == EntryKind::Folder) {
            // A bundle is taken whatever its name; other folders are not entered.
            if (isAppBundleName(e.name))
                Dateien.push_back({prefix + e.name, e.name, trail});
        } else if (!isHiddenName(e.name)) {
            Dateien.push_back({prefix + e.name, e.name, trail});
        }
    }
    return true;
}

bool AutoSortThreadClass::SubfolderLoop(const QString &folder, const std::atomic<bool> *stop)
{
    // Depth first with a stack of open listings, so a deep tree cannot
    // exhaust the call stack; a subfolder's items come where it stands.
    struct Frame
    {
        QString prefix;
        std::vector<Listed> entries;
        std::shared_ptr<const FileOps::FolderTrail> trail;
        size_t next = 0;
    };
    auto root = std::make_shared<FileOps::FolderTrail>();
    root->root = folder;
    root->marks.resize(1);
    const auto top = listFolder(folder, true, &root->marks[0]);
    if (!top)
        return false;
    std::vector<Frame> stack;
    stack.push_back({folderPrefix(folder), std::move(*top), std::move(root), 0});
    while (!stack.empty() && !stopped(stop)) {
        Frame &frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Listed &e = frame.entries[frame.next++];
        const QString path = frame.prefix + e.name;
        if (e.kind == EntryKind::Folder && !isAppBundleName(e.name)) {
            std::pair<quint64, quint64> mark;
            if (auto inner = listFolder(path, false, &mark)) {
                auto trail = frame.trail->into(e.name, mark);
                stack.push_back({path + QLatin1Char('/'), std::move(*inner), std::move(trail), 0});
            }
            continue; // `frame` may be gone now
        }
        if (!isHiddenName(e.name))
            Dateien.push_back({path, e.name, frame.trail});
    }
    return true;
}
