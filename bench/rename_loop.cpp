// The floor for moving files on one file system: a bare rename() of every
// file of a folder into another folder. Prints the seconds it took.
// Run: rename_loop <from folder> <to folder>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FROM TO\n", argv[0]);
        return 2;
    }
    const std::string from = argv[1], to = argv[2];
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    if (DIR *dir = opendir(from.c_str())) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    int failed = 0;
    for (const std::string &n : names)
        failed += std::rename((from + "/" + n).c_str(), (to + "/" + n).c_str()) != 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f\n", seconds);
    return failed ? 1 : 0;
}
