#include "engine/DateFolderNamer.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QFile>

namespace DateFolderNamer {

namespace {

QString year(const QDate &d) { return QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')); }
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The date text of a pattern value; nullopt for a value without a pattern.
std::optional<QString> todayText(const QString &value, const QDate &d)
{
    if (value == QLatin1String("0"))
        return year(d) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day());
    if (value == QLatin1String("1"))
        return year(d) + QLatin1Char('-') + two(d.month());
    if (value == QLatin1String("2"))
        return year(d);
    return std::nullopt;
}

std::optional<QString> fileDateText(const QString &value, const QDate &d)
{
    if (value.size() != 1)
        return std::nullopt;
    const QChar v = value.at(0);
    if (v == QLatin1Char('0'))
        return year(d);
    if (v < QLatin1Char('1') || v > QLatin1Char('8'))
        return std::nullopt;
    static const char separators[] = {'-', '_', '.', ' '};
    const int n = v.unicode() - '1';
    const QChar sep = QLatin1Char(separators[n % 4]);
    QString text = year(d) + sep + two(d.month());
    if (n >= 4)
        text += sep + two(d.day());
    return text;
}

bool isDateMode(const QString &mode)
{
    return mode == QLatin1String("2") || mode == QLatin1String("4") || mode == QLatin1String("5");
}

// A prefix or suffix may hold any character; a name that would reach outside
// the target folder is no subfolder name.
bool staysInFolder(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString lastPart(const QString &folderPath)
{
    const QString p = folderPath.endsWith(QLatin1Char('/')) ? folderPath.chopped(1) : folderPath;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

Destination found(const FileOps::FolderHandle &folder, bool dateSubfolder, const QString *name = nullptr)
{
    Destination d;
    d.status = Destination::Found;
    d.folder = folder;
    d.folderPath = folder.path();
    d.folderName = name ? *name : lastPart(d.folderPath);
    d.dateSubfolder = dateSubfolder;
    return d;
}

Destination missing() { return Destination{}; }

Destination noItem()
{
    Destination d;
    d.status = Destination::NoItem;
    return d;
}

} // namespace

const TargetFolders::Target *TargetFolders::open(const QString &targetPath)
{
    const auto kept = m_kept.find(targetPath);
    if (kept != m_kept.end()) {
        if (kept->folder.standsAt(kept->at))
            return &*kept;
        m_kept.erase(kept);
    }
    FileOps::FolderHandle folder = FileOps::FolderHandle::open(Paths::asFolderPath(targetPath));
    if (!folder.isOpen())
        return nullptr;
    m_recorded.serve(folder);
    const QString name = lastPart(folder.path());
    QByteArray at = QFile::encodeName(folder.path());
    return &*m_kept.insert(targetPath, Target{std::move(folder), name, std::move(at)});
}

FileOps::Subfolder TargetFolders::openSubfolder(const QString &targetPath, const Target &target, const QString &name)
{
    // Each date subfolder kept holds a descriptor, and a run sorting by the
    // files' own dates may meet a folder for every day; so does each record
    // of replaces the run keeps. Past the share of the process's descriptors
    // a run may hold, it lets go of its date subfolders and starts over, and
    // keeps its records: a folder is opened again at the cost of one look, a
    // record written again at the cost of two flushes.
    const qsizetype most = FileOps::foldersKeptPerRun();
    if (m_subfolders.size() + m_recorded.size() > 2 * most)
        m_subfolders.clear();
    const std::pair<QString, QString> key(targetPath, name);
    const auto kept = m_subfolders.find(key);
    if (kept != m_subfolders.end()) {
        if (kept->folder.standsIn(target.folder, kept->name)) {
            FileOps::Subfolder sub;
            sub.state = FileOps::SubfolderState::Folder;
            sub.folder = kept->folder;
            return sub;
        }
        m_subfolders.erase(kept);
    }
    FileOps::Subfolder sub = FileOps::openSubfolder(target.folder, name);
    if (sub.state == FileOps::SubfolderState::Folder) {
        m_recorded.serve(sub.folder);
        if (m_subfolders.size() >= most)
            m_subfolders.clear();
        m_subfolders.insert(key, Kept{sub.folder, QFile::encodeName(name)});
    }
    return sub;
}

std::optional<QString> MakeDateFolderName(const QString &mode, const QString &value, const QDate &date,
                                          const QString &prefix, const QString &suffix)
{
    std::optional<QString> text;
    if (mode == QLatin1String("2"))
        text = todayText(value, date);
    else if (mode == QLatin1String("4") || mode == QLatin1String("5"))
        text = fileDateText(value, date);
    if (!text)
        return std::nullopt;
    return prefix + *text + suffix;
}

Destination GetDestinationFolder(const Rule &rule, const FileOps::FileFacts &source, TargetFolders *targets)
{
    TargetFolders once;
    TargetFolders &opened = targets ? *targets : once;
    const QString &mode = rule.AutoDateMenu;
    const bool targetIsItem = rule.TargetPath.startsWith(QLatin1Char('/'));

    if (mode == QLatin1String("0")) {
        if (!targetIsItem)
            return missing();
        const TargetFolders::Target *target = opened.open(rule.TargetPath);
        if (!target)
            return missing();
        return found(target->folder, false, &target->name);
    }
    if (!isDateMode(mode))
        return missing();

    const bool today = mode == QLatin1String("2");
    const QString &value = today ? rule.CurrentDateMenu : rule.AutoDateSortMenu;
    // The pattern is looked up before the date is read: a rule without one
    // needs no date.
    if (!MakeDateFolderName(mode, value, QDate(2000, 1, 1), QString(), QString()))
        return missing();
    QDateTime date;
    if (today)
        date = Clock::now();
    else
        date = mode == QLatin1String("4") ? source.created : source.modified;
    if (!date.isValid())
        return noItem();
    const QString name = *MakeDateFolderName(mode, value, date.toLocalTime().date(),
                                             today ? rule.CurrentDatePrefix : rule.AutoDatePrefix,
                                             today ? rule.CurrentDateSuffix : rule.AutoDateSuffix);
    if (!targetIsItem)
        return noItem();
    if (!staysInFolder(name))
        return missing();
    const TargetFolders::Target *target = opened.open(rule.TargetPath);
    if (!target)
        return missing();

    const FileOps::Subfolder sub = opened.openSubfolder(rule.TargetPath, *target, name);
    if (sub.state == FileOps::SubfolderState::RefusedLink) {
        Destination d;
        d.status = Destination::Refused;
        d.reason = sub.reason;
        return d;
    }
    if (sub.state != FileOps::SubfolderState::Folder)
        return missing();
    // File managers follow folders through inotify: no refresh is asked for.
    Destination d = found(sub.folder, true);
    d.created = sub.created;
    return d;
}

} // namespace DateFolderNamer
