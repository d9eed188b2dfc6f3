#include "settings/StartupFiles.h"

#include "platform/FaultInjection.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "rules/RuleFile.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

void FirstSet(bool keepTakenNames, QString *failedFile)
{
    const QString rules = Paths::rulesFolder();
    if (failedFile)
        failedFile->clear();
    int order = 0;
    for (const DefaultRule &rule : kDefaultRules) {
        const QString target = Paths::homeFolder() + QLatin1String(rule.homeFolder) + QLatin1Char('/');
        const PlistPairs pairs =
            RuleFile::pairsInWritingOrder(defaultRuleSlots(QLatin1String(rule.extension), target));
        QString path = rules + QLatin1String(rule.fileName);
        WriteResult result;
        if (keepTakenNames) {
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
        ++order;
        if (!result.ok()) {
            if (failedFile)
                *failedFile = path;
            if (result.kind == WriteResult::Kind::IoError && QFileInfo::exists(path))
                Messages::show(QStringLiteral("error #IO-201 (First set)"));
            return;
        }
        // Whether the permissions could be set is not looked at: the file
        // is written, and the next rule must be written too.
        PlistTemplateWriter::makeReadable(path);
    }
}

bool ensureSettingsFiles(QString *error)
{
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
        // the rule loader cope with what is really there.
        createFolder(settings);
        createFolder(Paths::rulesFolder());
        createFolder(Paths::logFolder());
        createFolder(Paths::logFolder() + QStringLiteral("AutoSort-1"));
        createFolder(Paths::logFolder() + QStringLiteral("AutoSort-2"));
        createFolder(settings + QStringLiteral(".TempFolder"));
        FirstSet();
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
