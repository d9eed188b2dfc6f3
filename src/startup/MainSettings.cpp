/*
 * Converts MainSettings to the twenty key and value pairs of the settings file and back. toPairs()
 * writes every key in kKeys order, booleans as "True" or "False" and the menu indexes as decimal
 * text; fromDict() looks up only the first twelve keys by name, so the reserved keys are written
 * but never read back.
 */
#include "startup/MainSettings.h"

#include "rules/RuleFile.h"

// Position matters: index i here must match index i of the values in toPairs() and the index each
// reader in fromDict() is given.
const std::array<QString, MainSettings::kPairCount> MainSettings::kKeys = {
    QStringLiteral("SubFolderStatus_"), QStringLiteral("AddFilesStatus_"),  QStringLiteral("AutoQuitStatus_"),
    QStringLiteral("AutoSort1Status_"), QStringLiteral("AutoSort2Status_"), QStringLiteral("AS1MenuIDX_"),
    QStringLiteral("AS2MenuIDX_"),      QStringLiteral("AS1Path_"),         QStringLiteral("AS2Path_"),
    QStringLiteral("AS1SubFolder_"),    QStringLiteral("AS2SubFolder_"),    QStringLiteral("AutoStartup"),
    QStringLiteral("zzzzzz13_"),        QStringLiteral("zzzzzz14_"),        QStringLiteral("zzzzzz15_"),
    QStringLiteral("zzzzzz16_"),        QStringLiteral("zzzzzz17_"),        QStringLiteral("zzzzzz18_"),
    QStringLiteral("zzzzzz19_"),        QStringLiteral("zzzzzz20_"),
};

static QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

PlistPairs MainSettings::toPairs() const
{
    // Example: AS1MenuIDX 3 is written as "3", and an untouched AS1Path as "No source folder.".
    const std::array<QString, kPairCount> values = {
        boolText(SubFolderStatus), boolText(AddFilesStatus), boolText(AutoQuitStatus), boolText(AutoSort1Status),
        boolText(AutoSort2Status), QString::number(AS1MenuIDX), QString::number(AS2MenuIDX), AS1Path, AS2Path,
        boolText(AS1SubFolder),    boolText(AS2SubFolder),    boolText(AutoStartupStatus),
        boolText(false), boolText(false), boolText(false), boolText(false),
        boolText(false), boolText(false), boolText(false), boolText(false),
    };
    PlistPairs pairs;
    // Pairs are appended in kKeys order, so the written file always has the same key sequence.
    for (int i = 0; i < kPairCount; ++i)
        pairs.append({kKeys[i], values[i]});
    return pairs;
}

std::optional<MainSettings> MainSettings::fromDict(const PlistDict &dict)
{
    // Below kMinimumChildren no field is read at all and the caller gets nullopt instead of a
    // partly filled struct.
    if (dict.count() < kMinimumChildren)
        return std::nullopt;
    MainSettings s;
    // Each reader leaves its target untouched when the key is absent, so the member default
    // stands.
    auto flag = [&](int i, bool &target) {
        if (auto v = dict.value(kKeys[i]))
            target = RuleFile::toBool(*v);
    };
    auto number = [&](int i, int &target) {
        if (auto v = dict.value(kKeys[i]))
            target = static_cast<int>(RuleFile::leadingNumber(*v));
    };
    auto text = [&](int i, QString &target) {
        if (auto v = dict.value(kKeys[i]))
            target = *v;
    };
    // Indexes 0 to 11 follow kKeys; 12 to 19 are skipped.
    flag(0, s.SubFolderStatus);
    flag(1, s.AddFilesStatus);
    flag(2, s.AutoQuitStatus);
    flag(3, s.AutoSort1Status);
    flag(4, s.AutoSort2Status);
    number(5, s.AS1MenuIDX);
    number(6, s.AS2MenuIDX);
    text(7, s.AS1Path);
    text(8, s.AS2Path);
    flag(9, s.AS1SubFolder);
    flag(10, s.AS2SubFolder);
    flag(11, s.AutoStartupStatus);
    return s;
}
