#include "platform/FileOpsInternal.h"

// Checking that the folders a run scanned still stand where they stood.
namespace FileOps {

using namespace detail;

bool FolderTrail::markOf(int fd, std::pair<quint64, quint64> *mark)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    *mark = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

std::shared_ptr<const FolderTrail> FolderTrail::into(const QString &name, std::pair<quint64, quint64> mark) const
{
    auto next = std::make_shared<FolderTrail>(*this);
    next->names << name;
    next->marks.push_back(mark);
    return next;
}

int FolderTrail::firstChangedLevel() const
{
    if (marks.size() != size_t(names.size()) + 1)
        return 0;
    // Each level is opened relative to the one above, never through a link
    // below the scanned folder, and must be the very folder scanned.
    std::vector<std::unique_ptr<Fd>> levels;
    levels.push_back(std::make_unique<Fd>(::open(enc(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    std::pair<quint64, quint64> mark;
    if (levels.back()->get() < 0 || !markOf(levels.back()->get(), &mark) || mark != marks[0])
        return 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int above = levels.back()->get();
        levels.push_back(std::make_unique<Fd>(
            ::openat(above, enc(names[i]).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
        if (levels.back()->get() < 0 || !markOf(levels.back()->get(), &mark) || mark != marks[size_t(i) + 1])
            return int(i) + 1;
        levels.front().reset(); // only the level above is needed
        levels.erase(levels.begin());
    }
    return -1;
}

} // namespace FileOps
