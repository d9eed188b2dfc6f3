/*
 * Builds the rule list's rows from the rule files and turns rows back into rule values. readRows
 * lists the rules folder, LoadRuleInRow reads one file's slots, and fromSlots fills the cells:
 * visible summaries plus hidden copies of every stored value and the file's own path. slotsOf
 * reads those hidden copies back, so a row read and written again keeps each stored value;
 * "CopyOnly_" is normalised to "True" or "False" along the way. The summary cells depend on
 * today's date and are rebuilt on every read. spokenCell gives screen-reader text for the tick
 * columns.
 */
#include "preferences/RuleListRows.h"

#include "engine/DateFolderNamer.h"
#include "platform/Paths.h"
#include "rules/RuleLoader.h"

namespace RuleListRow {

namespace {

// Today's date text of a "CurrentDateMenu_" value, empty for a value with none.
QString todayText(const QString &menu, const QDate &today)
{
    // A menu value that yields no date name gives nullopt, and the row then gets an empty date
    // text instead of failing.
    return DateFolderNamer::MakeDateFolderName(QStringLiteral("2"), menu, today, {}, {}).value_or(QString());
}

QString patternText(const QString &value, const QString &today)
{
    // The nine display patterns, indexed by a stored "AutoDateSortMenu_" value of "0" to "8".
    static const char *const patterns[] = {"YYYY",       "YYYY-MM",    "YYYY_MM",    "YYYY.MM",   "YYYY MM",
                                           "YYYY-MM-DD", "YYYY_MM_DD", "YYYY.MM.DD", "YYYY MM DD"};
    // Only a single character from '0' to '8' indexes the table, so the index stays within its
    // nine entries. For example "5" gives "YYYY-MM-DD". An empty value, "9" or any longer text
    // falls back to today's date text.
    if (value.size() == 1 && value[0] >= QLatin1Char('0') && value[0] <= QLatin1Char('8'))
        return QString::fromLatin1(patterns[value[0].unicode() - '0']);
    return today;
}

QString lastPart(const QString &path)
{
    QString p = path;
    // Trailing slashes are stripped but a lone "/" is kept, so "/Users/a/Docs/" gives "Docs". The
    // root "/" gives an empty name, and a text with no slash is returned whole.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString subfolderKind(const QString &autoDateMenu)
{
    // Only the menu values "2", "4" and "5" have a kind; every other value, including "0", leaves
    // the Subfolder cell empty.
    if (autoDateMenu == QLatin1String("2"))
        return QStringLiteral("Current date");
    if (autoDateMenu == QLatin1String("4"))
        return QStringLiteral("D created");
    if (autoDateMenu == QLatin1String("5"))
        return QStringLiteral("D modified");
    return {};
}

} // namespace

Row fromSlots(const RuleFile::Slots &s, const QString &ruleFilePath, const QDate &today)
{
    using namespace RuleFile;
    Row row;
    // Every cell exists before any is written, so each Column index below is valid even when a
    // value is empty.
    row.cells = QStringList(ColumnCount, QString());
    QStringList &c = row.cells;
    const QString date = todayText(s[CurrentDateMenu], today);

    // The subfolder name shows the prefix and today's date but not the suffix, which is shown only
    // in the target summary.
    c[SubfolderName] = s[CurrentDatePrefix] + date;
    // The stored on state is used only when the target exists. A rule whose target is missing
    // always shows as off, whatever its file says.
    if (ruleTargetExists(s[RuleFile::TargetPath])) {
        row.on = toBool(s[RuleStatus]);
        const QString name = lastPart(s[RuleFile::TargetPath]);
        const QString mode = s[RuleFile::AutoDateMenu];
        const QString ellipsis = QStringLiteral("\u2026<");
        // Mode "0" shows the folder name alone. For example, target "/x/Photos/" with mode "4",
        // prefix "P", sort menu "1" and an empty suffix gives "Photos…<PYYYY-MM>". A mode not
        // listed here leaves the summary empty.
        if (mode == QLatin1String("0"))
            c[TargetSummary] = name;
        else if (mode == QLatin1String("2"))
            c[TargetSummary] = name + ellipsis + s[CurrentDatePrefix] + date + s[RuleFile::CurrentDateSuffix]
                               + QLatin1Char('>');
        else if (mode == QLatin1String("4") || mode == QLatin1String("5"))
            c[TargetSummary] = name + ellipsis + s[RuleFile::AutoDatePrefix]
                               + patternText(s[RuleFile::AutoDateSortMenu], date) + s[RuleFile::AutoDateSuffix]
                               + QLatin1Char('>');
    } else {
        row.on = false;
        c[TargetSummary] = QStringLiteral("Folder does not exist.");
    }
    c[Column::AutoDateMenu] = s[RuleFile::AutoDateMenu];
    c[Subfolder] = subfolderKind(s[RuleFile::AutoDateMenu]);
    c[Extension] = s[EXT];
    c[Column::TargetPath] = s[RuleFile::TargetPath];
    c[Copy] = toBool(s[CopyOnly]) ? kTick : QString();
    // The Keyword tick follows the main keyword alone; the four extra keywords only ever fill
    // their own hidden cells.
    c[Keyword] = s[StrMain].isEmpty() ? QString() : kTick;
    c[KW] = s[StrMain];
    c[KWA1] = s[StrA1];
    c[KWA2] = s[StrA2];
    c[KWO1] = s[StrO1];
    c[KWO2] = s[StrO2];
    c[SubfolderNameMenuIDX] = s[CurrentDateMenu];
    c[SubfolderNameONLY] = s[CurrentDatePrefix];
    c[RuleFilePath] = ruleFilePath;
    // Date Limit is ticked for any condition menu value whose leading number is not zero.
    c[DateLimit] = leadingNumber(s[RuleFile::ConditionMenu]) != 0 ? kTick : QString();
    c[Column::LimitDateC] = s[RuleFile::LimitDateC];
    c[Column::LimitDateCMenu] = s[RuleFile::LimitDateCMenu];
    c[Column::LimitDateM] = s[RuleFile::LimitDateM];
    c[Column::LimitDateMMenu] = s[RuleFile::LimitDateMMenu];
    c[Column::LimitDateCRange] = s[RuleFile::LimitDateCRange];
    c[Column::LimitDateMRange] = s[RuleFile::LimitDateMRange];
    c[Column::ConditionMenu] = s[RuleFile::ConditionMenu];
    c[Column::CurrentDateSuffix] = s[RuleFile::CurrentDateSuffix];
    c[Column::AutoDateSortMenu] = s[RuleFile::AutoDateSortMenu];
    c[Column::AutoDatePrefix] = s[RuleFile::AutoDatePrefix];
    c[Column::AutoDateSuffix] = s[RuleFile::AutoDateSuffix];
    return row;
}

std::optional<Row> LoadRuleInRow(const QString &ruleFilePath, const QDate &today)
{
    // A file that cannot be read as rule slots gives no row, and this is the only place that
    // filter applies.
    const auto values = readRuleFileSlots(ruleFilePath);
    if (!values)
        return std::nullopt;
    return fromSlots(*values, ruleFilePath, today);
}

std::vector<Row> readRows(const QString &rulesFolder, const QDate &today)
{
    std::vector<Row> rows;
    const QStringList names = RuleFile::ruleFileNames(rulesFolder);
    rows.reserve(static_cast<size_t>(names.size()));
    // Names are taken in ruleFileNames' order and files that give no row are skipped, so there can
    // be fewer rows than names.
    for (const QString &name : names)
        if (auto row = LoadRuleInRow(Paths::join(rulesFolder, name), today))
            rows.push_back(std::move(*row));
    return rows;
}

QString spokenCell(const QStringList &cells, int column)
{
    // Only the exact tick text counts as ticked. cells.value gives an empty text for a column past
    // the end, so a short row reads as unticked.
    const bool ticked = cells.value(column) == kTick;
    switch (column) {
    case Copy:
    case DateLimit:
        return ticked ? QStringLiteral("yes") : QStringLiteral("no");
    case Keyword:
        // A Keyword tick with an empty KW cell is still read as "no", so the reader never says an
        // empty keyword.
        return ticked && !cells.value(KW).isEmpty() ? cells.value(KW) : QStringLiteral("no");
    default:
        return {};
    }
}

RuleFile::Slots slotsOf(const QStringList &cells, bool on)
{
    using namespace RuleFile;
    // A column past the end of a short row gives an empty value instead of an out-of-range read.
    auto cell = [&](int c) { return c < cells.size() ? cells[c] : QString(); };
    Slots s;
    // The state comes from the argument; column On is never read.
    s[RuleStatus] = on ? QStringLiteral("True") : QStringLiteral("False");
    s[EXT] = cell(Extension);
    s[RuleFile::TargetPath] = cell(Column::TargetPath);
    s[RuleFile::AutoDateMenu] = cell(Column::AutoDateMenu);
    s[CurrentDatePrefix] = cell(SubfolderNameONLY);
    s[RuleFile::CurrentDateSuffix] = cell(Column::CurrentDateSuffix);
    s[CopyOnly] = cell(Copy) == kTick ? QStringLiteral("True") : QStringLiteral("False");
    s[StrMain] = cell(KW);
    s[StrA1] = cell(KWA1);
    s[StrA2] = cell(KWA2);
    s[StrO1] = cell(KWO1);
    s[StrO2] = cell(KWO2);
    s[CurrentDateMenu] = cell(SubfolderNameMenuIDX);
    s[RuleFile::ConditionMenu] = cell(Column::ConditionMenu);
    s[RuleFile::LimitDateC] = cell(Column::LimitDateC);
    s[RuleFile::LimitDateCMenu] = cell(Column::LimitDateCMenu);
    s[RuleFile::LimitDateM] = cell(Column::LimitDateM);
    s[RuleFile::LimitDateMMenu] = cell(Column::LimitDateMMenu);
    s[RuleFile::LimitDateCRange] = cell(Column::LimitDateCRange);
    s[RuleFile::LimitDateMRange] = cell(Column::LimitDateMRange);
    s[RuleFile::AutoDateSortMenu] = cell(Column::AutoDateSortMenu);
    s[RuleFile::AutoDatePrefix] = cell(Column::AutoDatePrefix);
    s[RuleFile::AutoDateSuffix] = cell(Column::AutoDateSuffix);
    return s;
}

} // namespace RuleListRow
