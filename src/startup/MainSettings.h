#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <array>
#include <optional>

// The main settings file com.Pelmoria.plist: 20 pairs, always written whole in
// this order. The last eight keys are reserved and always "False".
struct MainSettings
{
    bool SubFolderStatus = false;
    bool AddFilesStatus = false;
    bool AutoQuitStatus = false;
    bool AutoSort1Status = false;
    bool AutoSort2Status = false;
    int AS1MenuIDX = 0;
    int AS2MenuIDX = 0;
    QString AS1Path = QStringLiteral("No source folder.");
    QString AS2Path = QStringLiteral("No source folder.");
    bool AS1SubFolder = false;
    bool AS2SubFolder = false;
    bool AutoStartupStatus = false;

    static constexpr int kPairCount = 20;
    // Fewer children than this in the dict and the file is rewritten with defaults.
    static constexpr int kMinimumChildren = 39;
    static const std::array<QString, kPairCount> kKeys;

    PlistPairs toPairs() const;
    // Reads the first twelve settings by key name from a dict; a missing key
    // keeps the default. nullopt when the dict is too short to be trusted.
    static std::optional<MainSettings> fromDict(const PlistDict &dict);
};

// The window position file WinPos.plist in the settings folder.
namespace WindowPosition {
inline const QString kLeftKey = QStringLiteral("WinPosLeft");
inline const QString kTopKey = QStringLiteral("WinPosTop");
inline constexpr int kMinimumChildren = 3;
} // namespace WindowPosition
