#pragma once

// The pieces the parts of the file layer share: descriptors, path bytes,
// failure texts, the renames and the record of what a copy read. Not for use
// outside src/platform.

#include "platform/FileOps.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileOps::detail {

// An injected failure looks like a failing disk.
constexpr int kInjectedError = EIO;
// The data copied differs in length from the size the source had when the
// copy began: it was written to (or cut short) meanwhile.
constexpr int kSizeChanged = -1;

inline QByteArray enc(const QString &path) { return QFile::encodeName(path); }
inline QString dec(const QByteArray &path) { return QFile::decodeName(path); }

QString errorText(int err);
QString failure(const char *what, const QString &path, int err);
Result failed(const QString &text);
Result fromErrno(const char *what, const QString &path, int err);

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes and reports the result, which for a written file can be the
    // first sign of a failed write.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

inline qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QByteArray folderOf(const QByteArray &path);
inline QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }
QByteArray withoutEndSlash(QByteArray path);

// A hidden name in the folder of `beside`, unlikely to be taken; the callers
// create it exclusively and pick another one when it is.
QByteArray tempPath(const QByteArray &beside, const char *tag);

// Returns 0 and the names in the open folder fd (its handle stays usable for
// the *at calls), or the error.
int listFolder(int fd, std::vector<QByteArray> *names);

// Renames from to to (replacing what stands there unless noReplace); returns
// 0 or the error. hookPath is what the fault seam is asked about.
int renameItem(const QByteArray &from, const QByteArray &to, bool noReplace, const QString &hookPath);
int syncFolder(const QByteArray &folder, const QString &hookPath);

// One item of a copied source as the copy read it; a folder lists the items
// that were copied out of it.
struct Mark
{
    QByteArray name;
    mode_t type = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    std::vector<Mark> items;
};

void setMark(Mark &m, const struct stat &st);
bool matches(const struct stat &st, const Mark &m);
// The item at path and everything copied out of it are as the copy read them.
bool unchanged(const QByteArray &path, const Mark &m);

// Removal (FileRemove.cpp).
int removeTree(const QByteArray &path, bool ownTree, QString *error);
void discard(const QByteArray &temp);

// What is left of a source whose items were removed one by one.
struct Leftover
{
    bool any = false;
    QString why; // the first reason
    void keep(const QString &reason)
    {
        if (!any)
            why = reason;
        any = true;
    }
};

void removeCopied(int parent, const Mark &m, const QString &shown, Leftover &left);
QByteArray lockedFolder(const QByteArray &path, const Mark &m);

// Copying (FileCopy.cpp).
struct CopyJob
{
    QString hookPath; // the final target, for the fault seam and for texts
    bool durable = false;
    Mark mark;        // what was copied, as it was read
    QString error;
    bool madeTop = false; // the top item was created (and is this job's to remove)
};

int copyToTemp(const QByteArray &source, const QByteArray &dst, CopyJob &job, QByteArray *temp);

} // namespace FileOps::detail
