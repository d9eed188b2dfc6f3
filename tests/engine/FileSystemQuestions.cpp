/*
 * Takes the place of fstatfs and fstatfs64: each call on a descriptor of the device given to
 * watch() adds one to the count asked() returns, then the kernel answers it.
 */
#include "FileSystemQuestions.h"

#include <atomic>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// No <sys/statfs.h> here: it declares the functions defined below.
struct statfs;

namespace {

std::atomic<dev_t> g_device{0};
std::atomic<int> g_asked{0};

} // namespace

namespace FileSystemQuestions {

void watch(dev_t device)
{
    g_asked = 0;
    g_device = device;
}

int asked() { return g_asked; }

} // namespace FileSystemQuestions

extern "C" int fstatfs(int fd, struct statfs *buf)
{
    struct stat st;
    const dev_t device = g_device;
    if (device != 0 && ::fstat(fd, &st) == 0 && st.st_dev == device)
        ++g_asked;
    // Straight to the kernel: calling the library's fstatfs here would reach this same function
    // again.
    return int(::syscall(SYS_fstatfs, fd, buf));
}

extern "C" int fstatfs64(int fd, struct statfs *buf) { return fstatfs(fd, buf); }
