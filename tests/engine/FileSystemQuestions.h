#pragma once

#include <sys/types.h>

// Counts the questions this process asks about a file system itself (its
// type and free space, fstatfs) for items on one device: on a stick such a
// question goes to its driver, which counts its free space for it. The test
// program's own fstatfs stands in for the C library's, so the program, linked
// in statically, asks through it.
namespace FileSystemQuestions {

// Counts from now on the questions about items on `device` (0: none).
void watch(dev_t device);
// How many were asked since watch().
int asked();

} // namespace FileSystemQuestions
