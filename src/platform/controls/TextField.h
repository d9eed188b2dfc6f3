#pragma once

#include "platform/controls/Controls.h"

#include <QLineEdit>
#include <functional>

// A one-line text field of the controls kit.
//
// - Its change handler runs only when the text really changes: typed, pasted,
//   dropped or set by code. Setting the text it already holds runs nothing.
// - Its key handler sees each typed key as text before the field does and
//   swallows the key by returning true.
// - Its focus-out handler runs when the keyboard focus moves from the field to
//   another control (not when a context menu opens or the window goes to the
//   back: the field still holds the window's focus then).
// - Refused characters never enter, whichever way the text comes in: typing,
//   pasting, dropping or code. Characters that a settings file cannot store
//   (control characters, unpaired surrogates, non-characters) are always
//   refused, and a digits-only field refuses everything but 0 to 9.
namespace Controls {

class TextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    void setRefusedCharacters(const QString &characters);
    QString refusedCharacters() const { return m_refused; }
    void setDigitsOnly(bool on);
    bool digitsOnly() const { return m_digitsOnly; }

    // `text` with every character this field refuses taken out.
    QString filtered(const QString &text) const;

    std::function<void()> onTextChange;
    std::function<bool(const QString &key)> onKeyDown;
    std::function<void()> onLostFocus;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_lastText;
    QString m_refused;
    bool m_digitsOnly = false;
};

// Characters that a settings or rule file cannot hold taken out of `text`.
QString withoutUnstorable(const QString &text);

// The kit's constructor for Kind::TextField rows: text, alignment (left unless
// the row says centred or right) and the Tab key leaving the field.
QWidget *createTextField(QWidget *window, const ControlDef &def);

} // namespace Controls
