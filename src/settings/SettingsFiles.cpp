/*
 * Converts the main settings to and from twenty key/string pairs whose order is the order of
 * kKeys, and reads and writes the window-position file. Reading first checks the child count, then
 * takes the values through readPairs, maps boolean and numeric texts, and replaces any interval
 * index that names no interval row with 0. Writing builds the pairs with toPairs and hands them to
 * PlistTemplateWriter.
 */
#include "settings/SettingsFiles.h"

#include "platform/Paths.h"
#include "platform/PlistPairs.h"
#include "settings/IntervalTable.h"

#include <tuple>

// Position i here is value i in toPairs and v[i] in readMainSettings; the last eight are reserved,
// always written as false and never read into a field.
const std::array<QString, MainSettings::kPairCount> MainSettings::kKeys = {
    QStringLiteral("SubFolderStatus_"), QStringLiteral("AddFilesStatus_"),  QStringLiteral("AutoQuitStatus_"),
    QStringLiteral("AutoSort1Status_"), QStringLiteral("AutoSort2Status_"), QStringLiteral("AS1MenuIDX_"),
    QStringLiteral("AS2MenuIDX_"),      QStringLiteral("AS1Path_"),         QStringLiteral("AS2Path_"),
    QStringLiteral("AS1SubFolder_"),    QStringLiteral("AS2SubFolder_"),    QStringLiteral("AutoStartup"),
    QStringLiteral("zzzzzz13_"),        QStringLiteral("zzzzzz14_"),        QStringLiteral("zzzzzz15_"),
    QStringLiteral("zzzzzz16_"),        QStringLiteral("zzzzzz17_"),        QStringLiteral("zzzzzz18_"),
    QStringLiteral("zzzzzz19_"),        QStringLiteral("zzzzzz20_"),
};

bool isIntervalRow(int index)
{
    // Separator rows and indices outside the table are refused: 6 is a separator and gives false,
    // 7 ("hour") true, 22 false.
    return index >= 0 && index < int(kIntervalTable.size()) && !kIntervalTable[size_t(index)].isSeparator();
}

namespace {

// The fields of slot 1 or slot 2, in SlotSettings' order: the one choice
// between the two slots' names.
template <class Settings>
auto slotFields(Settings &s, int slot)
{
    // std::tie yields references, so slot() reads and setSlot() assigns through the same four
    // fields; any number other than 1 selects slot 2.
    return slot == 1 ? std::tie(s.AutoSort1Status, s.AS1MenuIDX, s.AS1Path, s.AS1SubFolder)
                     : std::tie(s.AutoSort2Status, s.AS2MenuIDX, s.AS2Path, s.AS2SubFolder);
}

} // namespace

SlotSettings MainSettings::slot(int slot) const
{
    const auto [on, menuIdx, path, subFolder] = slotFields(*this, slot);
    return {on, menuIdx, path, subFolder};
}

void MainSettings::setSlot(int slot, const SlotSettings &value)
{
    slotFields(*this, slot) = std::tie(value.on, value.menuIdx, value.path, value.subFolder);
}

// Only the four general options are copied; both watch slots keep their values.
void MainSettings::setOptionsFrom(const MainSettings &other)
{
    SubFolderStatus = other.SubFolderStatus;
    AddFilesStatus = other.AddFilesStatus;
    AutoStartupStatus = other.AutoStartupStatus;
    AutoQuitStatus = other.AutoQuitStatus;
}

bool writtenOrNoFolder(const WriteResult &result)
{
    // A result of kind NotResolved is accepted as though the write had succeeded.
    return result.ok() || result.kind == WriteResult::Kind::NotResolved;
}

PlistPairs MainSettings::toPairs() const
{
    using PlistText::fromBool;
    // Values in kKeys order; the reserved eight are always false.
    const std::array<QString, kPairCount> values = {
        fromBool(SubFolderStatus), fromBool(AddFilesStatus), fromBool(AutoQuitStatus), fromBool(AutoSort1Status),
        fromBool(AutoSort2Status), QString::number(AS1MenuIDX), QString::number(AS2MenuIDX), AS1Path, AS2Path,
        fromBool(AS1SubFolder),    fromBool(AS2SubFolder),    fromBool(AutoStartupStatus),
        fromBool(false), fromBool(false), fromBool(false), fromBool(false),
        fromBool(false), fromBool(false), fromBool(false), fromBool(false),
    };
    PlistPairs pairs;
    for (int i = 0; i < kPairCount; ++i)
        pairs.append({kKeys[i], values[i]});
    return pairs;
}

namespace {

SettingsFailure failureOf(PairFailure f)
{
    switch (f) {
    case PairFailure::None:
        return SettingsFailure::None;
    case PairFailure::OutOfRange:
        return SettingsFailure::OutOfRange;
    case PairFailure::MissingValue:
        return SettingsFailure::MissingValue;
    }
    // A value outside the listed enumerators maps to Unreadable.
    return SettingsFailure::Unreadable;
}

// The settings from the dict's pairs; the reserved eight are read and left.
MainSettingsRead readMainSettings(const PlistDict &dict)
{
    MainSettingsRead r;
    // A dict shorter than kMinimumChildren fails before any pair is read.
    if (dict.count() < MainSettings::kMinimumChildren) {
        r.failure = SettingsFailure::TooShort;
        return r;
    }
    const PairReading s = readPairs(dict, MainSettings::kKeys, MainSettings::kMinimumChildren);
    if (s.failure != PairFailure::None) {
        r.failure = failureOf(s.failure);
        return r;
    }
    using PlistText::leadingNumber;
    using PlistText::toBool;
    const std::vector<QString> &v = s.values;
    MainSettings &m = r.value;
    m.SubFolderStatus = toBool(v[0]);
    m.AddFilesStatus = toBool(v[1]);
    m.AutoQuitStatus = toBool(v[2]);
    m.AutoSort1Status = toBool(v[3]);
    m.AutoSort2Status = toBool(v[4]);
    // An index that names no interval row would make a slot due every tick.
    const auto interval = [](const QString &text) {
        const long long n = leadingNumber(text);
        // The equality test refuses numbers that change when narrowed to int: 4294967303 would
        // narrow to 7 and pass as an interval row, but it fails the test and gives 0, the "5 mins"
        // row.
        return isIntervalRow(static_cast<int>(n)) && n == static_cast<int>(n) ? static_cast<int>(n) : 0;
    };
    m.AS1MenuIDX = interval(v[5]);
    m.AS2MenuIDX = interval(v[6]);
    m.AS1Path = v[7];
    m.AS2Path = v[8];
    m.AS1SubFolder = toBool(v[9]);
    m.AS2SubFolder = toBool(v[10]);
    m.AutoStartupStatus = toBool(v[11]);
    return r;
}

} // namespace

std::optional<MainSettings> MainSettings::fromDict(const PlistDict &dict)
{
    const MainSettingsRead r = readMainSettings(dict);
    // The failure kind is dropped; callers that need it use readMainSettings through
    // loadMainSettings.
    if (!r.ok())
        return std::nullopt;
    return r.value;
}

MainSettingsRead loadMainSettings()
{
    const std::optional<PlistDict> dict = PlistReader::readFile(Paths::mainSettingsFile());
    // An unreadable file returns default settings together with the Unreadable failure.
    if (!dict)
        return MainSettingsRead{MainSettings{}, SettingsFailure::Unreadable};
    return readMainSettings(*dict);
}

WriteResult writeMainSettings(const MainSettings &settings)
{
    return PlistTemplateWriter::write(Paths::mainSettingsFile(), settings.toPairs());
}

WindowPositionRead loadWindowPosition()
{
    WindowPositionRead r;
    const std::optional<PlistDict> dict = PlistReader::readFile(Paths::windowPositionFile());
    if (!dict) {
        r.failure = SettingsFailure::Unreadable;
        return r;
    }
    if (dict->count() < WindowPosition::kMinimumChildren) {
        r.failure = SettingsFailure::TooShort;
        return r;
    }
    const QString keys[] = {WindowPosition::kLeftKey, WindowPosition::kTopKey};
    // Only the left and top keys are looked up.
    const PairReading pos = readPairs(*dict, keys, 3);
    r.failure = failureOf(pos.failure);
    if (r.ok()) {
        // Values are taken only when both keys were read without failure.
        r.value.left = PlistText::leadingValue(pos.values[0]);
        r.value.top = PlistText::leadingValue(pos.values[1]);
    }
    return r;
}

WriteResult writeWindowPosition(const QString &left, const QString &top)
{
    return PlistTemplateWriter::write(Paths::windowPositionFile(),
                                      {{WindowPosition::kLeftKey, left}, {WindowPosition::kTopKey, top}});
}
