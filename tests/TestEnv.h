#pragma once

#include "platform/Messages.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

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
    struct ChildLimits
    {
        qint64 fileSizeLimit = -1; // none
        bool asNobody = false;
    };
    static constexpr unsigned kNobody = 65534;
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
