/*
 * Maps the keys of a rule file to slot numbers, turns slot values into ordered key/value pairs for
 * writing, and names, lists, removes and creates rule files in a folder. Every pair list gets its
 * stamp values replaced: sStamp becomes "0" and vStamp becomes the current version text. New files
 * are named "NNNNN-Rule<n>.plist", with a five-digit order number and the lowest free
 * distinguishing number. writeNewRuleFile checks and serializes the pairs once, then alternates
 * nextFreeRuleFileName and placeNewFile. placeNewFile writes a temporary file and renames it into
 * place without replacing anything, so a name taken meanwhile only starts another search.
 */
#include "rules/RuleFile.h"

#include "platform/FaultInjection.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace RuleFile {

// The position of each key is its Slot value, so this list must keep the Slot enum's order. Keys
// are compared exactly, trailing underscore included.
const std::array<QString, SlotCount> kKeys = {
    QStringLiteral("RuleStatus_"),       QStringLiteral("EXT_"),
    QStringLiteral("TargetPath_"),       QStringLiteral("AutoDateMenu_"),
    QStringLiteral("CurrentDatePrefix_"), QStringLiteral("CopyOnly_"),
    QStringLiteral("StrMain"),           QStringLiteral("StrA1"),
    QStringLiteral("StrA2"),             QStringLiteral("StrO1"),
    QStringLiteral("StrO2"),             QStringLiteral("CurrentDateMenu_"),
    QStringLiteral("ConditionMenu_"),    QStringLiteral("LimitDateC_"),
    QStringLiteral("LimitDateCMenu_"),   QStringLiteral("LimitDateM_"),
    QStringLiteral("LimitDateMMenu_"),   QStringLiteral("LimitDateCRange_"),
    QStringLiteral("LimitDateMRange_"),  QStringLiteral("AutoDateSortMenu_"),
    QStringLiteral("AutoDatePrefix_"),   QStringLiteral("AutoDateSuffix_"),
    QStringLiteral("CurrentDateSuffix_"), QStringLiteral("sStamp"),
    QStringLiteral("vStamp"),
};

// Each of the 25 slots appears once, but in a different order from the slots themselves: CopyOnly
// comes before AutoDateMenu, and the current-date and file-date settings come before the keywords.
const std::array<Slot, SlotCount> kWritingOrder = {
    RuleStatus,      EXT,               TargetPath,     CopyOnly,       AutoDateMenu,
    CurrentDatePrefix, CurrentDateSuffix, CurrentDateMenu, AutoDateSortMenu, AutoDatePrefix,
    AutoDateSuffix,  StrMain,           StrA1,          StrA2,          StrO1,
    StrO2,           ConditionMenu,     LimitDateC,     LimitDateCMenu, LimitDateM,
    LimitDateMMenu,  LimitDateCRange,   LimitDateMRange, SStamp,        VStamp,
};

// A linear, case-sensitive search over kKeys. It returns the slot index, or -1 for a key no slot
// knows.
int slotOfKey(const QString &key)
{
    for (int i = 0; i < SlotCount; ++i)
        if (kKeys[i] == key)
            return i;
    return -1;
}

// Emits one pair per entry of order, taking the key from kKeys and the value from values.
static PlistPairs pairsInOrder(const Slots &values, const std::array<Slot, SlotCount> &order)
{
    PlistPairs pairs;
    pairs.reserve(SlotCount);
    for (Slot s : order) {
        QString value = values[s];
        // The stamps never keep their stored values: sStamp is always written as "0", and vStamp
        // is always written as the current version text.
        if (s == SStamp)
            value = QStringLiteral("0");
        else if (s == VStamp)
            value = kCurrentVersionText;
        pairs.append({kKeys[s], value});
    }
    return pairs;
}

PlistPairs pairsInWritingOrder(const Slots &values) { return pairsInOrder(values, kWritingOrder); }

// The identity order 0, 1, …, SlotCount-1, so the pairs come out in kKeys order, starting with
// RuleStatus_, EXT_ and TargetPath_.
PlistPairs pairsInSlotOrder(const Slots &values)
{
    std::array<Slot, SlotCount> order{};
    for (int i = 0; i < SlotCount; ++i)
        order[i] = static_cast<Slot>(i);
    return pairsInOrder(values, order);
}

// The ".plist" test is case-sensitive, and dot names are excluded. For example,
// "._00001-Rule1.plist" is not a rule file.
bool isRuleFileName(const QString &name)
{
    return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".plist"));
}

QStringList ruleFileNames(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    // Hidden items are listed too, so that the name test alone decides.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort))
        if (isRuleFileName(name))
            names.append(name);
    // Zero padding makes order numbers sort numerically, but distinguishing numbers do not. For
    // example, "00001-Rule10.plist" sorts before "00001-Rule2.plist".
    std::sort(names.begin(), names.end()); // code unit order: character by character
    return names;
}

// Order number 42 gives the prefix "00042-Rule", and the candidates "00042-Rule1.plist",
// "00042-Rule2.plist" and so on up to maxDistinguishing. The first name that is neither listed nor
// a link is returned.
std::optional<QString> nextFreeRuleFileName(const QString &folder, int orderNumber, QString *error,
                                            int maxDistinguishing)
{
    // Five digits allow order numbers 0 to 99999, hence the limit of 100000 rules.
    constexpr int kMaxOrder = 99999;
    if (orderNumber < 0 || orderNumber > kMaxOrder) {
        if (error)
            *error = QStringLiteral("A rule set holds at most 100000 rules.");
        return std::nullopt;
    }
    const QString prefix = QStringLiteral("%1-Rule").arg(orderNumber, 5, 10, QLatin1Char('0'));
    // One listing of the folder instead of one look-up per candidate name.
    const QDir dir(folder);
    const QStringList taken = dir.entryList({prefix + QLatin1Char('*')},
                                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QSet<QString> takenSet(taken.begin(), taken.end());
    for (int n = 1; n <= maxDistinguishing; ++n) {
        const QString name = prefix + QString::number(n) + QStringLiteral(".plist");
        // A name that is a link counts as taken, even when the listing did not return it.
        if (!takenSet.contains(name) && !QFileInfo(Paths::join(folder, name)).isSymLink())
            return name;
    }
    if (error)
        *error = QStringLiteral("No free rule file name is left for rule number %1.").arg(orderNumber);
    return std::nullopt;
}

// Returns false with a message for an empty path, a refusal from the fault-injection hook, or a
// failing remove; error may be null.
bool removeItem(const QString &path, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("No rule file is named."));
    if (FaultInjection::shouldFail(FaultInjection::Op::Remove, path))
        return fail(QStringLiteral("Cannot remove %1: the removal was refused").arg(path));
    // remove(3) unlinks a file or link and removes only an empty folder.
    if (std::remove(QFile::encodeName(path).constData()) != 0) {
        // errno is saved at once, before the string building that follows can change it.
        const int err = errno;
        return fail(QStringLiteral("Cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    return true;
}

// Removes every entry whose name does not start with a dot, in name order, and carries on past
// failures. It returns the names left behind; error receives only the first failure.
QStringList removeVisibleItems(const QString &folder, QString *error)
{
    QStringList left;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        QString failure;
        if (!removeItem(Paths::join(folder, name), &failure)) {
            left.append(name);
            if (error && error->isEmpty())
                *error = failure;
        }
    }
    return left;
}

// Writes the whole pair list to path through the template writer, with no name search and no
// refusal of an existing file.
WriteResult writeRuleFile(const QString &path, const PlistPairs &pairs)
{
    return PlistTemplateWriter::write(path, pairs);
}

namespace {

// Writes the whole text to a hidden temporary file beside `target` and renames
// it there without replacing anything. Exists: the name was taken meanwhile.
FileOps::Result::Status placeNewFile(const QString &folder, const QString &name, const QByteArray &text,
                                     QString *error)
{
    // error is written without a null check, so callers must always pass one.
    const QString target = Paths::join(folder, name);
    if (FaultInjection::shouldFail(FaultInjection::Op::WriteFile, target)) {
        *error = QStringLiteral("write refused");
        return FileOps::Result::Failed;
    }
    // Written in the folder the system resolves, so a Rules folder that is a
    // link gets the file where the link leads and stays a link.
    PlistTemplateWriter::AsideFile aside;
    const WriteResult written = PlistTemplateWriter::writeAside(target, text, &aside);
    if (!written.ok()) {
        *error = written.message;
        return FileOps::Result::Failed;
    }
    // Readable like every other rule file; a file system that refuses this
    // still keeps a file its owner can read.
    PlistTemplateWriter::makeReadable(aside.temp);
    // For any status other than Ok or Leftover, the temporary file is removed here so that it is
    // not left in the folder.
    const FileOps::Result moved = FileOps::move(aside.temp, aside.target);
    if (moved.status != FileOps::Result::Ok && moved.status != FileOps::Result::Leftover)
        QFile::remove(aside.temp);
    *error = moved.error;
    return moved.status;
}

} // namespace

// Pairs the writer cannot carry are refused before any name is searched. The returned path is the
// last name tried, even when the write fails.
NewRuleFile writeNewRuleFile(const QString &folder, int orderNumber, const PlistPairs &pairs, int maxDistinguishing)
{
    NewRuleFile out;
    out.result = PlistTemplateWriter::checkCarriable(pairs);
    if (!out.result.ok())
        return out;
    const QByteArray text = PlistTemplateWriter::serialize(pairs);
    // A name taken between the search and the rename sends the search on; a
    // folder that keeps filling up ends it.
    constexpr int kAttempts = 3;
    // Only Exists loops. Each pass lists the folder again, so a name taken by another writer is
    // skipped on the next pass.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QString error;
        const std::optional<QString> name = nextFreeRuleFileName(folder, orderNumber, &error, maxDistinguishing);
        if (!name) {
            out.result = WriteResult::fail(WriteResult::Kind::NotResolved, error);
            return out;
        }
        out.path = Paths::join(folder, *name);
        const FileOps::Result::Status status = placeNewFile(folder, *name, text, &error);
        // SourceKept and Leftover still count as success, since the move reported neither failure
        // nor Exists.
        if (status == FileOps::Result::Ok || status == FileOps::Result::SourceKept
            || status == FileOps::Result::Leftover) {
            out.result = WriteResult::success();
            return out;
        }
        if (status != FileOps::Result::Exists) {
            out.result = WriteResult::fail(WriteResult::Kind::IoError, error);
            return out;
        }
    }
    // Reached only after three passes that all ended with Exists.
    out.result = WriteResult::fail(WriteResult::Kind::IoError,
                                   QStringLiteral("Every free name was taken while the file was written."));
    return out;
}

} // namespace RuleFile
