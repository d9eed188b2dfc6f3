#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"

#include <QWidget>

// The About window: the version over the program's backdrop, the home page
// and mail address as links, two small emblems. Any key or a click on the
// window closes it; Ctrl+Q also quits. Built anew on each opening and
// destroyed when it closes.
class AboutPelmoria : public QWidget
{
    Q_OBJECT
public:
    // Shows the open About window, or builds and shows a new one.
    static AboutPelmoria *showWindow();
    static AboutPelmoria *existing();

    // "major.minor.bugfix " or, for a non-release build, "major.minor.bugfix.n ".
    static QString versionText(int major, int minor, int bugFix, int nonRelease);

    Controls::GroupBox *GroupBox1() const { return m_controls.get<Controls::GroupBox>(QStringLiteral("GroupBox1")); }
    Controls::Label *StaticText5() const { return m_controls.get<Controls::Label>(QStringLiteral("StaticText5")); }
    Controls::Label *StaticText7() const { return m_controls.get<Controls::Label>(QStringLiteral("StaticText7")); }
    Controls::Label *StaticText8() const { return m_controls.get<Controls::Label>(QStringLiteral("StaticText8")); }
    Controls::Label *StaticText6() const { return m_controls.get<Controls::Label>(QStringLiteral("StaticText6")); }
    Controls::Canvas *Canvas1() const { return m_controls.get<Controls::Canvas>(QStringLiteral("Canvas1")); }
    Controls::Label *AppVersion() const { return m_controls.get<Controls::Label>(QStringLiteral("AppVersion")); }
    Controls::Canvas *Canvas2() const { return m_controls.get<Controls::Canvas>(QStringLiteral("Canvas2")); }

    // The designed controls (the layout table).
    static std::span<const Controls::ControlDef> layoutTable();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AboutPelmoria();
    void Layout();
    void CreateControls();

    void StaticText8_MouseDown();
    void StaticText6_MouseDown();
    void showOpenFailure(const QString &text);
    void AppVersion_Open();
    bool Event_KeyDown(QKeyEvent *event);
    bool Event_MouseDown();
    void Event_Open();

    // The window's picture (logo, name, tagline), beneath every control, so
    // that it moves with them where the window scrolls at a large scale.
    Controls::Canvas *m_backdrop = nullptr;
    Controls::ControlSet m_controls;
};
