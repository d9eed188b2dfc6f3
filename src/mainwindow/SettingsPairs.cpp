/*
 * Reads settings values from a property-list dict's flat child list, by position, and parses a
 * number from the start of a text. readPairs takes the even children as keys, matches each key's
 * text against the wanted names, and takes the text of the child that follows. leadingValue trims
 * the text, scans an optional sign, ASCII digits and at most one dot, and converts that prefix.
 */
#include "mainwindow/SettingsPairs.h"

PairReading readPairs(const PlistDict &dict, std::span<const QString> keys, int limit)
{
    PairReading r;
    r.values.assign(keys.size(), QString());
    // i runs 0, 2, … up to limit inclusive: with limit 4, keys sit at 0, 2 and 4, so a dict of 4
    // children fails with OutOfRange at i = 4. A negative limit reads nothing and leaves every
    // value empty.
    for (int i = 0; i <= limit; i += 2) {
        if (i >= dict.count()) {
            r.failure = PairReading::Failure::OutOfRange;
            return r;
        }
        const PlistNode &key = dict.children[static_cast<size_t>(i)];
        // A key element without text names no key: the pair is skipped.
        if (!key.hasFirstChild)
            continue;
        for (size_t k = 0; k < keys.size(); ++k) {
            if (key.firstChildText != keys[k])
                continue;
            if (i + 1 >= dict.count()) {
                r.failure = PairReading::Failure::MissingValue;
                return r;
            }
            const PlistNode &value = dict.children[static_cast<size_t>(i) + 1];
            // A value element without text gives an empty string; a repeated key overwrites the
            // earlier value.
            r.values[k] = value.hasFirstChild ? value.firstChildText : QString();
            break;
        }
    }
    return r;
}

double leadingValue(const QString &text)
{
    const QString t = text.trimmed();
    int end = 0;
    // Example: " -12.5px" trims to "-12.5px", the scan stops at 'p' (end 5), and "-12.5" converts
    // to -12.5; "1.2.3" stops at the second dot and gives 1.2.
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    bool digits = false, dot = false;
    while (end < t.size()) {
        const QChar c = t[end];
        if (c.isDigit() && c.unicode() < 128)
            digits = true;
        else if (c == QLatin1Char('.') && !dot)
            dot = true;
        else
            break;
        ++end;
    }
    // A lone sign or dot has no digits and gives 0.
    if (!digits)
        return 0;
    return t.left(end).toDouble();
}
