#pragma once

#include "platform/Messages.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

// A private HOME and XDG_CONFIG_HOME for one test: nothing touches the real
// home. The folders live as long as the object.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    QString home() const;    // ends with "/"
    QString config() const;  // ends with "/"
    // Creates a folder (and its parents) inside the home; returns its path with "/".
    QString makeHomeFolder(const QString &relative) const;
    // Creates the settings folder (as a start of the program does), where the
    // file layer keeps its set-aside journal. Returns its path with "/".
    QString makeSettingsFolder() const;
    // Writes a file with the given bytes, creating parent folders.
    static void writeFile(const QString &path, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

    // Lets the user `kNobody` write in the home and config folders (and pass
    // through the folder above them), for tests that run a child as that user.
    void handOverToNobody() const;

    // What a child process runs under: a file-size limit in bytes (writes
    // beyond it fail with EFBIG as on a full disk; SIGXFSZ is ignored, so
    // the failure is reported, not a signal), and whether it gives up root
    // for the user nobody, so file permissions apply to it.
    // `ownPidNamespace`: it runs as `unshare -p -f --mount-proc` runs a
    // program, as the first process of a process-ID namespace of its own
    // with a /proc of its own, as in a container or a sandbox (needs root).
    struct ChildLimits
    {
        qint64 fileSizeLimit = -1; // none
        bool asNobody = false;
        bool ownPidNamespace = false;
    };
    static constexpr unsigned kNobody = 65534;
    // How inChild()'s complaint begins where the system gave the child no
    // process-ID namespace of its own (a test skips there).
    static constexpr const char *kNoPidNamespace = "no process-ID namespace of its own: ";
    // Sets the file-size limit of this process (SIGXFSZ ignored).
    static void limitFileSize(qint64 bytes);
    // Runs `body` in a forked child under `limits` and returns its complaint:
    // empty when everything the body checked was right, or a text saying
    // what was wrong (also when the child could not take its limits or
    // ended abnormally).
    static QString inChild(const std::function<QString()> &body, const ChildLimits &limits);

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// Another user's download that stalls: a child process of the user
// kWriter (or `user`) creates the file at `path` (its folder must let that
// user write), writes the first half of `data` and, holding the file open,
// waits until finish() lets it write the rest. What it writes after its file
// lost its name is lost, as it would be for a real writer. Needs root.
class PausedWriter
{
public:
    static constexpr unsigned kWriter = 64999;
    PausedWriter(const QString &path, const QByteArray &data, unsigned user = kWriter);
    ~PausedWriter();
    PausedWriter(const PausedWriter &) = delete;
    PausedWriter &operator=(const PausedWriter &) = delete;

    // The first half is written and the writer waits.
    bool paused() const { return m_paused; }
    // Lets the writer go on and waits for its end: empty when it wrote and
    // closed the whole file, else what went wrong.
    QString finish();

private:
    int m_pid = -1;
    int m_go = -1;
    bool m_paused = false;
};

// What another user who owns a folder of a shared tree can do once: exchange
// `folder` (without an ending "/") with a symbolic link to `linkTarget`
// (renameat2 RENAME_EXCHANGE), so that the folder's path leads there; the
// folder itself then stands beside it as `folder`.swap. False when it could
// not be done.
bool exchangeFolderWithLink(const QString &folder, const QString &linkTarget);

// What another user who may write a folder of a shared tree can do to a run
// that walked it: exchange that folder with a symbolic link to another folder
// (renameat2 RENAME_EXCHANGE; the link stands beside the folder until then),
// back and forth as fast as it can on a thread of its own, from start() until
// the object goes; the folder is then left under its own name again.
class FolderSwapper
{
public:
    // `folder` without an ending "/".
    FolderSwapper(const QString &folder, const QString &linkTarget);
    ~FolderSwapper();
    FolderSwapper(const FolderSwapper &) = delete;
    FolderSwapper &operator=(const FolderSwapper &) = delete;

    // Starts the exchanges; may be called from any thread, more than once.
    void start() { m_go = true; }
    // How many exchanges were made.
    long swaps() const { return m_swaps; }

private:
    QByteArray m_folder;
    QByteArray m_link;
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};

// The race of a shared inbox: a folder `swapped` of the inbox and the
// sorting user's private folder `secret` hold files of the same names
// (kFiles of them, "the inbox's" and "private"). race() runs a sort while
// another user, from the first placement on, exchanges `swapped` with a link
// to `secret` in a loop as fast as it can; checkNothingRedirected() then
// reads on disk that not one private file moved and that every one of the
// inbox's files, and nothing else, was placed in `target`.
struct FolderSwapRace
{
    static constexpr int kFiles = 3000;
    QString swapped; // ends with "/"
    QString secret;  // ends with "/"

    FolderSwapRace(const QString &swapped, const QString &secret);
    // Runs `sort`; returns how many exchanges were made meanwhile.
    long race(const std::function<void()> &sort);
    // Sets `placed` to the files found in `target` (ending with "/").
    void checkNothingRedirected(const QString &target, int *placed);
};

// Collects the message boxes shown while it lives, in place of showing them.
struct MessageLog
{
    QStringList shown;
    MessageLog() { Messages::setPresenter([this](const QString &t) { shown.append(t); }); }
    ~MessageLog() { Messages::setPresenter({}); }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;
};

class SettingsController;
struct MainSettings;
// Puts settings in force through their owner (as a load does): the ones in
// force now, changed by `change`.
void editSettings(SettingsController &owner, const std::function<void(MainSettings &)> &change);
