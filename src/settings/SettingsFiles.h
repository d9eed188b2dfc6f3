#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <array>
#include <optional>

// The main settings and the main window's position: the typed values of the
// two settings files, with their one loader and one writer each. Every reader
// of com.Pelmoria.plist and WinPos.plist goes through here.

// Why a settings file could not be read.
enum class SettingsFailure {
    None,
    Unreadable,   // missing, not a property list, or no dict in it
    TooShort,     // fewer children than the file must hold: write it anew with its defaults
    OutOfRange,   // a pair beyond the last child, even though the file is long enough
    MissingValue, // a known key without a value after it
};

// One watch slot's four settings as one value. The main settings hold them
// under the slot's own names (AutoSort1Status, AS1MenuIDX, AS1Path,
// AS1SubFolder for slot 1; the "2" names for slot 2); MainSettings::slot and
// setSlot are the one place that picks between them.
struct SlotSettings
{
    bool on = false;       // AutoSort1Status / AutoSort2Status
    int menuIdx = 0;       // AS1MenuIDX / AS2MenuIDX
    QString path;          // AS1Path / AS2Path
    bool subFolder = false; // AS1SubFolder / AS2SubFolder

    bool operator==(const SlotSettings &) const = default;
};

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

    bool operator==(const MainSettings &) const = default;

    // Watch slot 1 or 2 (any other number reads and writes slot 2).
    SlotSettings slot(int slot) const;
    void setSlot(int slot, const SlotSettings &value);
    // The four options (sub-folders, add files, quit after sorting, start at
    // login), which "Save Changes" takes over whatever the slots do.
    void setOptionsFrom(const MainSettings &other);

    PlistPairs toPairs() const;
    // Reads the twelve settings by key name from a dict, as the loader does
    // (a key given twice takes its later value; a missing key reads as an
    // empty text). nullopt when the dict cannot be read as settings.
    static std::optional<MainSettings> fromDict(const PlistDict &dict);
};

// The rows of the watch slots' 22-row interval menu that name an interval
// (the others are separators). A stored index that names none is read as row 0.
bool isIntervalRow(int index);

struct MainSettingsRead
{
    MainSettings value; // the defaults unless the read succeeded
    SettingsFailure failure = SettingsFailure::None;
    bool ok() const { return failure == SettingsFailure::None; }
};

// A write that placed the file counts; so does one that could not be placed
// because the settings folder is missing (nothing to write, nothing to report).
bool writtenOrNoFolder(const WriteResult &result);

// Reads Paths::mainSettingsFile().
MainSettingsRead loadMainSettings();
// Writes the settings whole and atomically; a failed write leaves the file,
// its mode and its owner as they were.
WriteResult writeMainSettings(const MainSettings &settings);

// The window position file WinPos.plist in the settings folder: the window's
// left and top, stored as the texts they were given.
struct WindowPosition
{
    static inline const QString kLeftKey = QStringLiteral("WinPosLeft");
    static inline const QString kTopKey = QStringLiteral("WinPosTop");
    static constexpr int kMinimumChildren = 3;

    double left = 0;
    double top = 0;
};

struct WindowPositionRead
{
    WindowPosition value;
    SettingsFailure failure = SettingsFailure::None;
    bool ok() const { return failure == SettingsFailure::None; }
};

// Reads Paths::windowPositionFile(); texts without a leading number read as 0.
WindowPositionRead loadWindowPosition();
WriteResult writeWindowPosition(const QString &left, const QString &top);
