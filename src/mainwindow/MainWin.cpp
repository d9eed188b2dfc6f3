#include "mainwindow/MainWin.h"

#include "controllers/BatchController.h"
#include "controllers/SettingsController.h"
#include "mainwindow/FileListModel.h"
#include "platform/EventGuard.h"
#include "platform/controls/ReadingOrder.h"
#include "platform/controls/ScreenFit.h"
#include "rules/RuleTable.h"
#include "settings/SettingsFiles.h"
#include "settings/StartupFiles.h"
#include "mainwindow/Menu.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <cmath>

namespace {

QPointer<MainWin> &theWindow()
{
    static QPointer<MainWin> w;
    return w;
}

MainWin::Services &services()
{
    static MainWin::Services s;
    return s;
}

MainWin::Placement &placement()
{
    static MainWin::Placement p = MainWin::desktopPlacement();
    return p;
}

QSize mainScreenSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

int wholePixels(double value) { return static_cast<int>(std::floor(value)); }

// The window system places the window itself on Wayland; the position the
// program sees there is not where the window stands.
bool positionIsOurs() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

void MainWin::setServices(Services s) { services() = std::move(s); }

MainWin::Placement MainWin::desktopPlacement()
{
    Placement p;
    p.moveClientCorner = [](QWidget &window, QPoint corner) {
        // The window's final size first, so that the geometry asked for is
        // the one it keeps; a geometry (unlike move) names the client area.
        if (window.layout())
            window.layout()->activate();
        window.setGeometry(QRect(corner, window.size()));
    };
    p.clientCorner = [](const QWidget &window) { return window.geometry().topLeft(); };
    p.screens = [] {
        // The main screen first.
        std::vector<ScreenArea> areas;
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary)
            areas.push_back({primary->geometry(), primary->availableGeometry()});
        for (QScreen *screen : QGuiApplication::screens())
            if (screen != primary)
                areas.push_back({screen->geometry(), screen->availableGeometry()});
        return areas;
    };
    p.mainScreen = 0;
    return p;
}

void MainWin::setPlacement(Placement p)
{
    const Placement desktop = desktopPlacement();
    if (!p.moveClientCorner)
        p.moveClientCorner = desktop.moveClientCorner;
    if (!p.clientCorner)
        p.clientCorner = desktop.clientCorner;
    if (!p.screens)
        p.screens = desktop.screens;
    placement() = std::move(p);
}

MainWin *MainWin::existing() { return theWindow(); }

MainWin *MainWin::instance()
{
    if (!theWindow())
        theWindow() = new MainWin;
    return theWindow();
}

MainWin::MainWin()
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_services(services()),
      m_settings(*m_services.settings),
      m_batch(*m_services.batch),
      m_runController(*m_services.runs),
      m_slots(*m_services.watchSlots)
{
    setObjectName(QStringLiteral("MainWin"));
    Layout();
    CreateControls();
    AddMenuHandlers();
    setUpFileList();
    connectRuns();
    followOwners();
}

void MainWin::followOwners()
{
    connect(&m_settings, &SettingsController::optionsChanged, this,
            [this] { EventGuard::runQuietly([this] { colourPills(); }); });
    // A slot switched off for this run is painted by whoever switched it
    // off: the open after arming the slots, a run after its message.
    connect(&m_settings, &SettingsController::slotChanged, this, [this](int, SlotChange change) {
        if (change != SlotChange::SwitchedOff)
            EventGuard::runQuietly([this] { colourPills(); });
    });
    connect(m_services.rules, &RuleStore::tablePublished, this,
            [this] { EventGuard::runQuietly([this] { showRuleCount(); }); });
}

MainWin::~MainWin()
{
    m_runController.stopForQuit();
    m_runController.setQuestions(nullptr);
    m_slots.stopForQuit();
    m_slots.setQuestions(nullptr);
    if (Menu *menu = Menu::existing())
        menu->enableMenuItems = nullptr;
}

void MainWin::Layout()
{
    setMenuBar(Menu::instance());
    setWindowTitle(QStringLiteral("Pelmoria"));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("MainWinContent"));
    m_content->setFixedSize(800, 350);
    setCentralWidget(m_content);
    // Not resizable: the window is as large as its menu bar and content.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    const QSize screen = mainScreenSize();
    move((screen.width() - 800) / 2, (screen.height() - 350) / 2);
}

void MainWin::CreateControls()
{
    m_controls = Controls::build(m_content, layoutTable());
    // The labels on the pills and lights read as their text and say whether
    // their pill or light is on; the fill alone shows it on the screen.
    for (Controls::Label *label :
         {txtAQ(), txtAF1(), txtAS2(), txtAS1(), txtAS(), SubFolderFeld(), ReadDisplay(), SortDisplay(), WriteDisplay()})
        label->setIndicator(false);
    // Labels that show a value are named by what the value is.
    txtNextSortTime()->setAccessibleName(QStringLiteral("Next sort time"));
    FileListeBox()->setAccessibleName(QStringLiteral("Files to sort"));

    m_timer1 = new QTimer(this);
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(1800);
    connect(m_timer1, &QTimer::timeout, this, [this] { EventGuard::run("Timer1_Action", [this] { Timer1_Action(); }); });
    m_timer1->start();

    connect(SortButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("SortButton_Action", [this] { SortButton_Action(); }); });
    connect(UndoButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("UndoButton_Action", [this] { UndoButton_Action(); }); });
    connect(PrefButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("PrefButton_Action", [this] { PrefButton_Action(); }); });

    // Keys typed in the file list reach the window's key handler too, once.
    FileListeBox()->onKeyDown = [this](QKeyEvent *e) { EventGuard::run("Event_KeyDown", [&] { Event_KeyDown(e); }); };
    Controls::setReadingOrder(m_content);
}

void MainWin::AddMenuHandlers()
{
    Menu *menu = Menu::instance();
    auto bind = [this, menu](const char *item, bool (MainWin::*handler)()) {
        connect(menu->item(QString::fromUtf8(item)), &QAction::triggered, this,
                [this, item, handler] { EventGuard::run(item, [&] { (this->*handler)(); }); });
    };
    bind("PreferencesMenu", &MainWin::_PreferencesMenu_Action);
    bind("SortMenu", &MainWin::_SortMenu_Action);
    bind("AboutPelmoriaMenu", &MainWin::_AboutPelmoriaMenu_Action);
    bind("EditUndo", &MainWin::_EditUndo_Action);
    menu->enableMenuItems = [this] { Event_EnableMenuItems(); };
    menu->refresh();
}

// ---- opening ---------------------------------------------------------------

void MainWin::Event_Open()
{
    // Nothing here is reported to the user: a failure ends the open quietly.
    OpenFailure failure = OpenFailure::Other;
    EventGuard::runQuietly([&] { failure = openWindow(); });
    if (failure == OpenFailure::OutOfRange) {
        // A file still too short after being written anew: both get their
        // defaults, which take effect at the next start.
        EventGuard::run("MainWin.Event_Open", [this] {
            writeWindowPosition(QStringLiteral("-660"), QStringLiteral("-660"));
            m_settings.writeDefaultsForNextStart();
        });
    }
}

MainWin::OpenFailure MainWin::openWindow()
{
    setWindowOpacity(0.99);
    // Dropped folders and items: the batch intake takes them.
    setAcceptDrops(true);

    if (OpenFailure f = placeWindow(); f != OpenFailure::None)
        return f;
    if (const SettingsFailure f = m_settings.load(); f != SettingsFailure::None)
        return f == SettingsFailure::OutOfRange ? OpenFailure::OutOfRange : OpenFailure::Other;
    m_slots.arm();
    colourPills();
    show();
    // Raising a window has an effect only once it is shown.
    BringAppToTheFront();
    return OpenFailure::None;
}

MainWin::OpenFailure MainWin::placeWindow()
{
    const QSize screen = mainScreenSize();
    WindowPositionRead pos = loadWindowPosition();
    if (pos.failure == SettingsFailure::TooShort) {
        if (!writtenOrNoFolder(writeWindowPosition(QString::number((screen.width() - 660) / 2.0), QStringLiteral("170"))))
            return OpenFailure::Other;
        pos = loadWindowPosition();
    }
    if (pos.failure == SettingsFailure::OutOfRange)
        return OpenFailure::OutOfRange;
    if (!pos.ok())
        return OpenFailure::Other;

    // A place from which the title bar cannot be reached is not kept, and the
    // window with its title bar is kept inside the screen's free area at any
    // display scale; where it is larger than that area, its content scrolls.
    const QPoint stored(wholePixels(pos.value.left), wholePixels(pos.value.top));
    const std::vector<ScreenArea> screens = placement().screens();
    if (layout())
        layout()->activate(); // the final size, menu bar included
    if (const std::optional<QRect> area = mainWindowArea(stored, screens, placement().mainScreen))
        scrollWhenLargerThan(area->size() - QSize(0, Controls::kTitleAllowance));
    placement().moveClientCorner(*this, placeMainWindow(stored, screens, placement().mainScreen, size()));
    return OpenFailure::None;
}

void MainWin::scrollWhenLargerThan(QSize room)
{
    if (m_contentScroll || (width() <= room.width() && height() <= room.height()))
        return;
    // The menu bar stays; the content below it scrolls in what is left.
    const QSize around = size() - m_content->size();
    takeCentralWidget();
    m_contentScroll = Controls::scrollContent(m_content, room - around);
    setCentralWidget(m_contentScroll);
    Controls::setReadingOrder(m_content);
    layout()->activate();
}

void MainWin::colourPills()
{
    const MainSettings &s = m_settings.current();
    auto setting = [](bool on) { return on ? settingOnColor() : pillOffColor(); };
    auto slot = [](bool on) { return on ? slotOnColor() : pillOffColor(); };
    BGSubFolder()->setFillColor(setting(s.SubFolderStatus));
    BGaf()->setFillColor(setting(s.AddFilesStatus));
    BGas()->setFillColor(setting(s.AutoStartupStatus));
    BGaq()->setFillColor(setting(s.AutoQuitStatus));
    BGAS1()->setFillColor(slot(s.slot(1).on));
    BGAS2()->setFillColor(slot(s.slot(2).on));
    SubFolderFeld()->setIndicator(s.SubFolderStatus);
    txtAF1()->setIndicator(s.AddFilesStatus);
    txtAS()->setIndicator(s.AutoStartupStatus);
    txtAQ()->setIndicator(s.AutoQuitStatus);
    txtAS1()->setIndicator(s.slot(1).on);
    txtAS2()->setIndicator(s.slot(2).on);
}

void MainWin::showRuleCount()
{
    const RuleTableSnapshot table = m_services.rules->current();
    txtRuleInfo()->setText(ruleCountText(table->GetAnzahlAktiverRules(), table->size()));
}

void MainWin::BringAppToTheFront()
{
    raise();
    activateWindow();
}

// ---- commands --------------------------------------------------------------

void MainWin::SortButton_Action()
{
    // The Sort button is the one gate of every way to a batch sort.
    if (m_batch.anzahlDatei() == 0)
        return;
    if (m_runs.startSort)
        m_runs.startSort();
}

void MainWin::UndoButton_Action()
{
    if (m_runs.startUndo)
        m_runs.startUndo();
}

void MainWin::PrefButton_Action() { m_services.showPreferences(true); }

bool MainWin::_PreferencesMenu_Action()
{
    m_services.showPreferences(false);
    return false;
}

bool MainWin::_SortMenu_Action()
{
    pushSort();
    return false;
}

bool MainWin::_AboutPelmoriaMenu_Action()
{
    m_services.showAbout();
    return false;
}

bool MainWin::_EditUndo_Action()
{
    if (m_runs.startUndo)
        m_runs.startUndo();
    return false;
}

void MainWin::Timer1_Action()
{
    // Items opened with the program from the desktop are sorted at once;
    // when they are still being taken in, as soon as they are.
    if (m_batch.dragDropAppQuit() == 0)
        return;
    if (m_batch.intakeBusy())
        m_batch.sortAfterIntake();
    else
        pushSort();
}

void MainWin::Event_EnableMenuItems()
{
    // Not while a sort goes on.
    if (QAction *prefs = Menu::instance()->item(QStringLiteral("PreferencesMenu")))
        prefs->setEnabled(!m_runController.sorting());
}

bool MainWin::Event_KeyDown(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_S)
            pushSort();
        if (key == Qt::Key_W)
            close();
        // Discard the waiting batch; the undo log stays as it is. The batch's
        // owner refuses while an intake or a sort works on it.
        if (key == Qt::Key_Backspace && m_settings.current().AddFilesStatus && !m_runController.sorting()
            && m_batch.canSort() && m_batch.clearBatch())
            JobMonitorFeld()->setText(QStringLiteral("R e a d y"));
    }
    // A stop request, whether or not a sort runs; the next sort clears it.
    if ((key == Qt::Key_Escape || key == Qt::Key_Period || event->text() == QLatin1String(".")) && m_runs.requestStop)
        m_runs.requestStop();
    return false;
}

void MainWin::keyPressEvent(QKeyEvent *event)
{
    EventGuard::run("Event_KeyDown", [&] { Event_KeyDown(event); });
    QMainWindow::keyPressEvent(event);
}

// ---- closing ---------------------------------------------------------------

void MainWin::closeEvent(QCloseEvent *event)
{
    event->accept();
    Event_Close();
}

void MainWin::Event_Close()
{
    // Every way out comes here once; a quit under way adds nothing.
    if (m_closeHandled)
        return;
    m_closeHandled = true;
    m_services.beginQuit();
    EventGuard::runQuietly([this] {
        if (m_runs.stopForQuit)
            m_runs.stopForQuit();
    });
    // A position that cannot be stored never keeps the program from quitting.
    EventGuard::runQuietly([this] { storePosition(); });
    m_services.quitNow();
}

void MainWin::storePosition()
{
    if (!positionIsOurs())
        return;
    const QPoint corner = placement().clientCorner(*this);
    writeWindowPosition(QString::number(corner.x()), QString::number(corner.y()));
}
