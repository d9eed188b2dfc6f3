/*
 * Keeps at most one About window open. showWindow reuses the open one or builds a new one: Layout
 * and CreateControls run in the constructor, then the version text and caption placement are set
 * before it is first shown. The two link texts open the home page or a mail message through the
 * desktop, and a failure is reported in a message box while the window stays open. Any other key,
 * or a press on the window itself, closes it, and Ctrl+Q also asks the application to quit.
 */
#include "startup/AboutPelmoria.h"

#include "platform/controls/ScreenFit.h"

#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "platform/EventGuard.h"
#include "platform/controls/QuitRequest.h"
#include "platform/controls/Pictures.h"
#include "platform/controls/PrefWinHook.h"
#include "startup/ProjectInfo.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

namespace {
// The window is deleted when it closes, and the QPointer then reads null, so the next showWindow
// builds a new window instead of reusing a dead one.
QPointer<AboutPelmoria> &theWindow()
{
    static QPointer<AboutPelmoria> w;
    return w;
}

// keyPressEvent passes these keys to QWidget rather than closing the window, so Ctrl can be held
// down before Q reaches Event_KeyDown.
bool isModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Control: case Qt::Key_Shift: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}
} // namespace

AboutPelmoria *AboutPelmoria::existing() { return theWindow(); }

AboutPelmoria *AboutPelmoria::showWindow()
{
    // An open window is only brought to the front; its version text and captions were set when it
    // was built.
    if (AboutPelmoria *w = theWindow()) {
        w->show();
        w->raise();
        w->activateWindow();
        return w;
    }
    auto *w = new AboutPelmoria;
    theWindow() = w;
    w->AppVersion_Open();
    w->Event_Open();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

QString AboutPelmoria::versionText(int major, int minor, int bugFix, int nonRelease)
{
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.')
                   + QString::number(bugFix);
    if (nonRelease != 0)
        text += QLatin1Char('.') + QString::number(nonRelease);
    return text + QLatin1Char(' ');
}

AboutPelmoria::AboutPelmoria()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // This closing delete is what clears theWindow's pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AboutPelmoria"));
    Layout();
    CreateControls();
}

void AboutPelmoria::Layout()
{
    setWindowTitle(QStringLiteral("About Pelmoria"));
    setFixedSize(800, 350);
    // Made before the controls, so it lies beneath them; a child rather than
    // paint on the window itself, which the scroll area that fits the window
    // to a small screen would cover.
    m_backdrop = new Controls::Canvas(this);
    m_backdrop->setObjectName(QStringLiteral("AboutPelmoria.backdrop"));
    m_backdrop->setBackdrop(Pictures::PelmoriaInfoBG());
    m_backdrop->setGeometry(rect());
    Controls::centreOnScreen(this);
}

void AboutPelmoria::CreateControls()
{
    m_controls = Controls::build(this, layoutTable());
    StaticText6()->setText(ProjectInfo::homePage());
    StaticText8()->setText(ProjectInfo::contactAddress());
    StaticText6()->setCursor(Qt::PointingHandCursor);
    StaticText8()->setCursor(Qt::PointingHandCursor);
    // Each link's handler runs through EventGuard under its event's name, like the window's own
    // key and mouse handlers.
    StaticText8()->onMouseDown = [this](const QPoint &) {
        EventGuard::run("StaticText8_MouseDown", [this] { StaticText8_MouseDown(); });
    };
    StaticText6()->onMouseDown = [this](const QPoint &) {
        EventGuard::run("StaticText6_MouseDown", [this] { StaticText6_MouseDown(); });
    };
    // The links are pressed with Space or Return as with the mouse.
    StaticText6()->setFocusPolicy(Qt::StrongFocus);
    StaticText8()->setFocusPolicy(Qt::StrongFocus);
    Controls::finishWindow(this);
}

void AboutPelmoria::StaticText8_MouseDown()
{
    if (!DesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + ProjectInfo::supportAddress())))
        showOpenFailure(QStringLiteral("Can't start a message to '") + ProjectInfo::supportAddress()
                        + QStringLiteral("' as the request sent to the mail program failed for some unknown reason."));
}

void AboutPelmoria::StaticText6_MouseDown()
{
    if (!DesktopServices::openUrl(QUrl(ProjectInfo::homePage())))
        showOpenFailure(QStringLiteral("Can't open the home page '") + ProjectInfo::homePage()
                        + QStringLiteral("' as the request sent to the web browser failed for some unknown reason."));
}

void AboutPelmoria::showOpenFailure(const QString &text)
{
    // A plain message box beside the window, as for the other requests to the
    // desktop that fail; the About window stays open.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->setEscapeButton(QMessageBox::Ok);
    Controls::askUser(box, {});
}

void AboutPelmoria::AppVersion_Open()
{
    AppVersion()->setText(
        versionText(ProjectInfo::kMajor, ProjectInfo::kMinor, ProjectInfo::kBugFix, ProjectInfo::kNonRelease));
}

void AboutPelmoria::Event_Open()
{
    setWindowOpacity(0.99);
    // Each caption centred above its link, all four on the window's middle.
    StaticText5()->move(350, StaticText5()->y());
    StaticText5()->setAlignment(Qt::AlignCenter);
    StaticText6()->move(210, StaticText6()->y());
    StaticText6()->setAlignment(Qt::AlignCenter);
    StaticText7()->move(350, StaticText7()->y());
    StaticText7()->setAlignment(Qt::AlignCenter);
    StaticText8()->move(210, StaticText8()->y());
    StaticText8()->setAlignment(Qt::AlignCenter);
}

bool AboutPelmoria::Event_KeyDown(QKeyEvent *event)
{
    // The window closes on every key that reaches here. Ctrl+Q also closes the preferences window,
    // if it is open, and then requests the quit.
    close();
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_Q) {
        PrefWinHook::closeIfOpen();
        QuitRequest::request();
    }
    return false;
}

bool AboutPelmoria::Event_MouseDown()
{
    close();
    return false;
}

void AboutPelmoria::keyPressEvent(QKeyEvent *event)
{
    // A modifier pressed on its own is not a key yet (Ctrl before Q).
    if (isModifierOnly(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Event_KeyDown's return value is ignored, and the key is not passed on to QWidget.
    EventGuard::run("AboutPelmoria.Event_KeyDown", [&] { Event_KeyDown(event); });
}

void AboutPelmoria::mousePressEvent(QMouseEvent *)
{
    // Any button pressed on the window closes it through Event_MouseDown.
    EventGuard::run("AboutPelmoria.Event_MouseDown", [this] { Event_MouseDown(); });
}
