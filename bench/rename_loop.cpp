// The floor for moving files on one file system: a bare walk of a folder and
// every folder below it (entered relative to the folder above), each file
// renamed with renameat2 (no replace) into another folder held open. Prints
// the seconds it took.
// Run: rename_loop <from folder> <to folder>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

int failed = 0;

void moveAll(int from, int to)
{
    DIR *dir = ::fdopendir(from);
    if (!dir) {
        ++failed;
        return;
    }
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (e->d_type == DT_DIR)
            moveAll(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), to);
        else
            failed += ::renameat2(::dirfd(dir), e->d_name, to, e->d_name, RENAME_NOREPLACE) != 0;
    }
    ::closedir(dir);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FROM TO\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int to = ::open(argv[2], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (to < 0)
        return 1;
    moveAll(::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC), to);
    ::close(to);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f\n", seconds);
    return failed ? 1 : 0;
}
