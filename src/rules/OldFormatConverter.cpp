#include "rules/OldFormatConverter.h"

#include "platform/Messages.h"
#include "platform/PropertyList.h"
#include "rules/RuleFile.h"

#include <QFileInfo>
#include <utility>

namespace {

// Defaults of values left empty; an empty default leaves the slot empty.
QString defaultFor(int slot)
{
    using namespace RuleFile;
    switch (slot) {
    case RuleStatus: return QStringLiteral("True");
    case EXT: return QStringLiteral("ANY");
    // TargetPath has no default: a rule whose file named no folder must not
    // start moving files into one (it loads switched off).
    case CopyOnly: return QStringLiteral("False");
    case AutoDateMenu:
    case CurrentDateMenu:
    case ConditionMenu:
    case LimitDateCMenu:
    case LimitDateMMenu:
    case AutoDateSortMenu: return QStringLiteral("0");
    case LimitDateC:
    case LimitDateM: return QStringLiteral("10102020");
    case LimitDateCRange:
    case LimitDateMRange: return QStringLiteral("1010202011112020");
    default: return QString();
    }
}

const QString kNilObjectMessage = QStringLiteral("Converting problem. #102");

} // namespace

std::optional<RuleFile::Slots> readOldSlots(const PlistDict &dict)
{
    RuleFile::Slots values;
    if (walkPairs(dict, PairWalk{-1, true}, RuleFile::slotOfKey, values) != PairFailure::None)
        return std::nullopt;
    return values;
}

void ConvertOldPreset(const QString &path)
{
    QByteArray text;
    if (QFileInfo::exists(path)) {
        std::optional<QByteArray> bytes = PlistReader::readBytes(path);
        if (!bytes) {
            Messages::show(kNilObjectMessage);
            return;
        }
        text = std::move(*bytes);
    }

    PlistReader::Error error = PlistReader::Error::None;
    const auto dict = PlistReader::parse(text, &error);
    if (!dict) {
        // Text the XML reader rejects is left alone without a word; a
        // document without a dict is a missing object.
        if (error == PlistReader::Error::NoDict)
            Messages::show(kNilObjectMessage);
        return;
    }

    std::optional<RuleFile::Slots> values = readOldSlots(*dict);
    if (!values) {
        // A known key with no value after it: the file is left as it was.
        Messages::show(kNilObjectMessage);
        return;
    }

    for (int slot = 0; slot < RuleFile::SlotCount; ++slot)
        if ((*values)[slot].isEmpty())
            (*values)[slot] = defaultFor(slot);

    // Written whole through a temporary file: a failed write keeps the old file.
    PlistTemplateWriter::write(path, RuleFile::pairsInSlotOrder(*values));
}
