/*
 * Reads a property-list dict's key/value pairs into slots. walkPairs takes the even children as
 * keys, asks slotOf where each goes and stores the next child's text there. readPairs looks keys
 * up in a fixed list, and PlistText parses stored texts.
 */
#include "platform/PlistPairs.h"

PairFailure walkPairs(const PlistDict &dict, const PairWalk &walk, const std::function<int(const QString &)> &slotOf,
                      std::span<QString> values)
{
    const int n = dict.count();
    // With limit 6 and a dict of 5 children, i reaches 6 and the walk returns OutOfRange, keeping
    // the values already written. With -1 the last key is child n-1, so that return cannot happen.
    const int last = walk.lastKeyChild < 0 ? n - 1 : walk.lastKeyChild;
    QString currentKey;
    for (int i = 0; i <= last; i += 2) {
        if (i >= n)
            return PairFailure::OutOfRange;
        const PlistNode &keyNode = dict.children[static_cast<size_t>(i)];
        if (keyNode.hasFirstChild)
            currentKey = keyNode.firstChildText;
        else if (!walk.textlessKeyRepeatsPrevious)
            continue;
        const int slot = slotOf(currentKey);
        if (slot < 0)
            continue;
        // Only a known key needs a value: a known key at the last child fails, while an unknown
        // one there is passed over.
        if (i + 1 >= n)
            return PairFailure::MissingValue;
        const PlistNode &valueNode = dict.children[static_cast<size_t>(i) + 1];
        values[static_cast<size_t>(slot)] = valueNode.hasFirstChild ? valueNode.firstChildText : QString();
    }
    return PairFailure::None;
}

PairReading readPairs(const PlistDict &dict, std::span<const QString> keys, int limit)
{
    PairReading r;
    r.values.assign(keys.size(), QString());
    const auto slotOf = [keys](const QString &key) -> int {
        // The first match wins, so a key listed twice fills only its first slot.
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == key)
                return static_cast<int>(k);
        return -1;
    };
    r.failure = walkPairs(dict, PairWalk{limit, false}, slotOf, r.values);
    return r;
}

namespace PlistText {

bool toBool(const QString &text) { return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; }

QString fromBool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

long long leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    long long n = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        // Once n passes 2^50 the remaining digits are dropped, so "12345678901234567890" reads
        // only its first sixteen.
        if (n > (1LL << 50))
            break; // far beyond any stored number; stop before overflow
        n = n * 10 + (t[i].unicode() - '0');
    }
    return negative ? -n : n;
}

double leadingValue(const QString &text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    bool digits = false, dot = false;
    while (end < t.size()) {
        const QChar c = t[end];
        // Only ASCII digits count, and a second dot ends the number: "12.5.3" reads 12.5.
        if (c.isDigit() && c.unicode() < 128)
            digits = true;
        else if (c == QLatin1Char('.') && !dot)
            dot = true;
        else
            break;
        ++end;
    }
    if (!digits)
        return 0;
    return t.left(end).toDouble();
}

} // namespace PlistText
