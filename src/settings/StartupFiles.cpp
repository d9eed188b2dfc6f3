#include "settings/StartupFiles.h"

#include "platform/FaultInjection.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "rules/RuleFile.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace StartupFiles {

WriteResult FirstStatus()
{
    const WriteResult result = writeMainSettings(MainSettings{});
    if (result.kind != WriteResult::Kind::IoError)
        return result;
    // Only here may a write change a file's mode: an existing file that
    // refused the defaults may just be write-protected, and gets one more try.
    const QString path = Paths::mainSettingsFile();
    if (!QFileInfo::exists(path))
        return result;
    PlistTemplateWriter::makeReadable(path);
    return writeMainSettings(MainSettings{});
}

WriteResult FirstWinPos(const QString &left, const QString &top) { return writeWindowPosition(left, top); }

namespace {

struct DefaultRule
{
    const char *fileName;
    const char *extension;
    const char *homeFolder;
};

constexpr DefaultRule kDefaultRules[] = {
    {"00000-Rule1.plist", "jpg", "Pictures"}, {"00001-Rule1.plist", "mp3", "Music"},
    {"00002-Rule1.plist", "zip", "Downloads"}, {"00003-Rule1.plist", "html", "Sites"},
    {"00004-Rule1.plist", "mov", "Movies"},
};

RuleFile::Slots defaultRuleSlots(const QString &extension, const QString &targetPath)
{
    using namespace RuleFile;
    Slots s;
    s[RuleStatus] = QStringLiteral("True");
    s[EXT] = extension;
    s[TargetPath] = targetPath;
    s[CopyOnly] = QStringLiteral("False");
    s[AutoDateMenu] = QStringLiteral("0");
    s[CurrentDateSuffix] = QStringLiteral("-Folder");
    s[CurrentDateMenu] = QStringLiteral("0");
    s[AutoDateSortMenu] = QStringLiteral("0");
    s[AutoDateSuffix] = QStringLiteral("-Folder");
    s[ConditionMenu] = QStringLiteral("0");
    s[LimitDateC] = QStringLiteral("10102020");
    s[LimitDateCMenu] = QStringLiteral("0");
    s[LimitDateM] = QStringLiteral("10102020");
    s[LimitDateMMenu] = QStringLiteral("0");
    s[LimitDateCRange] = QStringLiteral("1010202011112020");
    s[LimitDateMRange] = QStringLiteral("1010202011112020");
    return s;
}

bool createFolder(const QString &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::CreateFolder, path))
        return false;
    return QDir().mkdir(path);
}

// The folders a first start makes in the settings folder, in its order.
void createFirstStartFolders()
{
    const QString settings = Paths::settingsFolder();
    createFolder(Paths::rulesFolder());
    createFolder(Paths::logFolder());
    createFolder(Paths::logFolder() + QStringLiteral("AutoSort-1"));
    createFolder(Paths::logFolder() + QStringLiteral("AutoSort-2"));
    createFolder(settings + QStringLiteral(".TempFolder"));
}

// A default rule the first start has not written yet is marked by an empty
// hidden file in the settings folder, removed once the rule is written. An
// empty file needs no room on a full disk and a removal always can be done,
// so the mark holds where the rules themselves could not be written; a
// default the user deleted later has no mark and never comes back. Settings
// folders of earlier versions have no marks: nothing is added to them.
constexpr int kDefaultCount = int(std::size(kDefaultRules));

QByteArray pendingMark(int index)
{
    return QFile::encodeName(Paths::settingsFolder() + QStringLiteral(".FirstSet.")
                             + QLatin1String(kDefaultRules[index].fileName));
}

void markPending(int index)
{
    const int fd = ::open(pendingMark(index).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool isPending(int index)
{
    struct stat st;
    return ::lstat(pendingMark(index).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void unmarkPending(int index) { ::unlink(pendingMark(index).constData()); }

// A rule file of the default's order number that holds the default byte for
// byte: a start ended between writing the default and removing its mark, so
// the default is there already and is not written a second time.
std::optional<QString> fileHoldingDefault(const QString &rules, int order, const QByteArray &text)
{
    const QString prefix = QStringLiteral("%1-Rule").arg(order, 5, 10, QLatin1Char('0'));
    for (const QString &name : RuleFile::ruleFileNames(rules))
        if (name.startsWith(prefix) && PlistReader::readBytes(rules + name) == text)
            return rules + name;
    return std::nullopt;
}

// Writes the chosen default rules in their order, as FirstSet describes.
void writeDefaults(const std::array<bool, kDefaultCount> &chosen, bool keepTakenNames, QString *failedFile)
{
    const QString rules = Paths::rulesFolder();
    if (failedFile)
        failedFile->clear();
    for (int order = 0; order < kDefaultCount; ++order) {
        if (!chosen[size_t(order)])
            continue;
        const DefaultRule &rule = kDefaultRules[order];
        const QString target = Paths::homeFolder() + QLatin1String(rule.homeFolder) + QLatin1Char('/');
        const PlistPairs pairs =
            RuleFile::pairsInWritingOrder(defaultRuleSlots(QLatin1String(rule.extension), target));
        QString path = rules + QLatin1String(rule.fileName);
        WriteResult result;
        if (keepTakenNames) {
            if (const std::optional<QString> held
                = fileHoldingDefault(rules, order, PlistTemplateWriter::serialize(pairs))) {
                unmarkPending(order);
                PlistTemplateWriter::makeReadable(*held);
                continue;
            }
            // The default's own name is the first free one for its place;
            // an item that holds it keeps it.
            const RuleFile::NewRuleFile written = RuleFile::writeNewRuleFile(rules, order, pairs);
            if (written.result.kind == WriteResult::Kind::NotResolved) {
                if (failedFile)
                    *failedFile = Paths::join(rules, QLatin1String(rule.fileName));
                return;
            }
            path = written.path;
            result = written.result;
        } else {
            result = RuleFile::writeRuleFile(path, pairs);
        }
        if (!result.ok()) {
            if (failedFile)
                *failedFile = path;
            if (result.kind == WriteResult::Kind::IoError && QFileInfo::exists(path))
                Messages::show(QStringLiteral("error #IO-201 (First set)"));
            return;
        }
        unmarkPending(order);
        // Whether the permissions could be set is not looked at: the file
        // is written, and the next rule must be written too.
        PlistTemplateWriter::makeReadable(path);
    }
}

// A first start that could not write every default rule (a full disk) is
// completed by a later one: the marked defaults are written under the next
// free names, so a rule the user made meanwhile keeps its file.
void completeFirstSet()
{
    std::array<bool, kDefaultCount> pending{};
    bool any = false;
    for (int i = 0; i < kDefaultCount; ++i)
        any = (pending[size_t(i)] = isPending(i)) || any;
    if (!any)
        return;
    createFirstStartFolders();
    writeDefaults(pending, /*keepTakenNames=*/true, nullptr);
}

// What killed writes left beside the files the one writer writes. A rule
// file kept as a link is written beside the file it leads to.
void removeWriterLeftovers()
{
    PlistTemplateWriter::removeLeftovers(Paths::mainSettingsFile());
    PlistTemplateWriter::removeLeftovers(Paths::windowPositionFile());
    PlistTemplateWriter::removeLeftovers(LoginItem::entryPath());
    const QString rules = Paths::rulesFolder();
    PlistTemplateWriter::removeLeftoversIn(rules);
    for (const QString &name : RuleFile::ruleFileNames(rules))
        if (QFileInfo(rules + name).isSymLink())
            PlistTemplateWriter::removeLeftovers(rules + name);
}

} // namespace

void FirstSet(bool keepTakenNames, QString *failedFile)
{
    std::array<bool, kDefaultCount> all;
    all.fill(true);
    writeDefaults(all, keepTakenNames, failedFile);
}

bool ensureSettingsFiles(QString *error)
{
    removeWriterLeftovers();
    if (!QFileInfo::exists(Paths::mainSettingsFile())) {
        // The preferences folder itself may be missing on a fresh account.
        QDir().mkpath(Paths::preferencesFolder());
        const WriteResult r = FirstStatus();
        // Only a failed second attempt on an existing file stops the start-up.
        if (!r.ok() && QFileInfo::exists(Paths::mainSettingsFile())) {
            if (error)
                *error = QStringLiteral("The settings file could not be written: ") + r.message;
            return false;
        }
    }

    const QString settings = Paths::settingsFolder();
    if (!QFileInfo::exists(settings)) {
        // The results of the folder creations are not examined: FirstSet and
        // the rule loader cope with what is really there. The defaults are
        // marked before any is written, so a start that is cut short, or
        // cannot write them all, leaves the rest to the next start.
        if (createFolder(settings))
            for (int i = 0; i < kDefaultCount; ++i)
                markPending(i);
        createFirstStartFolders();
        FirstSet();
    } else {
        completeFirstSet();
    }

    if (!QFileInfo::exists(Paths::windowPositionFile())) {
        const WriteResult r = FirstWinPos(QStringLiteral("-660"), QStringLiteral("-660"));
        if (!r.ok()) {
            if (error)
                *error = QStringLiteral("The window position file could not be written: ") + r.message;
            return false;
        }
    }
    return true;
}

} // namespace StartupFiles

QString ruleCountText(int activeRules, int totalRules)
{
    if (activeRules == 0)
        return QStringLiteral("No Rule of %1 Rules are active .").arg(totalRules);
    if (activeRules == totalRules)
        return QStringLiteral("All %1 Rules are active .").arg(activeRules);
    return QStringLiteral("%1 of %2 Rules are active .").arg(activeRules).arg(totalRules);
}
