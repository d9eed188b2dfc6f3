/*
 * Keeps characters out of one-line fields. withoutUnstorable drops control characters, unpaired
 * surrogates and non-characters. TextField::filtered also drops the field's refused characters
 * and, for a digits-only field, everything but 0 to 9. EntryFilter, the field's validator, runs
 * filtered on each edit and moves the cursor to match. The field runs onTextChange only when the
 * text differs from the last text it saw. Keys with text go to onKeyDown first, and focus losses
 * other than to a popup or another window go to onLostFocus.
 */
#include "platform/controls/TextField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QValidator>

namespace Controls {

QString withoutUnstorable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A well-formed surrogate pair is decoded and checked as one character, then both halves
        // are kept or dropped together.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            // The low 16 bits ending in FFFE or FFFF mark the non-characters of every plane:
            // U+1FFFE & 0xfffe gives 0xfffe and is dropped, while U+1F600 is kept.
            if ((code & 0xfffe) != 0xfffe) { // U+nFFFE and U+nFFFF are no characters
                out.append(c);
                out.append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.isSurrogate())
            continue; // unpaired
        // Other_Control covers the C0 and C1 controls, tab and line feed among them.
        if (c.category() == QChar::Other_Control)
            continue;
        if (c.unicode() == 0xfffe || c.unicode() == 0xffff)
            continue;
        out.append(c);
    }
    return out;
}

namespace {

// Every edit of the field passes through the validator (typing, pasting,
// dropping, undo, code), so taking characters out here keeps them out on
// every road.
class EntryFilter : public QValidator
{
public:
    explicit EntryFilter(TextField *field) : QValidator(field), m_field(field) {}

    State validate(QString &input, int &pos) const override
    {
        const QString clean = m_field->filtered(input);
        if (clean != input) {
            // Keep the cursor after what was entered before it.
            pos = static_cast<int>(m_field->filtered(input.left(pos)).size());
            input = clean;
        }
        // The input is always Acceptable: no edit is refused, only cleaned.
        return Acceptable;
    }

private:
    TextField *m_field;
};

} // namespace

TextField::TextField(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new EntryFilter(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        // m_lastText starts empty, so setting an empty text first runs nothing.
        if (text == m_lastText)
            return;
        m_lastText = text;
        if (onTextChange)
            onTextChange();
    });
}

void TextField::setRefusedCharacters(const QString &characters)
{
    m_refused = characters;
    // The current text is filtered again at once, so characters the new rule refuses leave the
    // field now and not only at the next edit.
    setText(filtered(text()));
}

void TextField::setDigitsOnly(bool on)
{
    m_digitsOnly = on;
    setText(filtered(text()));
}

QString TextField::filtered(const QString &text) const
{
    QString out = withoutUnstorable(text);
    if (m_refused.isEmpty() && !m_digitsOnly)
        return out;
    out.removeIf([this](QChar c) {
        return m_refused.contains(c) || (m_digitsOnly && (c < QLatin1Char('0') || c > QLatin1Char('9')));
    });
    return out;
}

void TextField::keyPressEvent(QKeyEvent *event)
{
    const QString key = event->text();
    // Keys without text (arrows, function keys) never reach onKeyDown.
    if (onKeyDown && !key.isEmpty() && onKeyDown(key)) {
        event->accept(); // swallowed: the field never sees it
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu opening or the window losing activation leaves the field with the window's
    // focus, so onLostFocus does not run then.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (onLostFocus)
        onLostFocus();
}

QWidget *createTextField(QWidget *window, const ControlDef &def)
{
    auto *w = new TextField(window);
    w->setText(QString::fromUtf8(def.text));
    if (def.flags & AlignCenter)
        w->setAlignment(Qt::AlignCenter);
    else if (def.flags & AlignRight)
        w->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else
        w->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return w;
}

} // namespace Controls
