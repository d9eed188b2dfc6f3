#include "mainwindow/MainWin.h"
#include "mainwindow/FileListModel.h"

#include "autosort/NextSortTime.h"
#include "mainwindow/SettingsPairs.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/controls/EventGuard.h"
#include "rules/RuleFile.h"
#include "startup/AboutPelmoria.h"
#include "startup/App.h"
#include "startup/MainSettings.h"
#include "startup/Menu.h"
#include "startup/PrefWinHook.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <cmath>

namespace {

QPointer<MainWin> &theWindow()
{
    static QPointer<MainWin> w;
    return w;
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

MainWin *MainWin::existing() { return theWindow(); }

MainWin *MainWin::instance()
{
    if (!theWindow())
        theWindow() = new MainWin;
    return theWindow();
}

MainWin::MainWin()
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainWin"));
    Layout();
    CreateControls();
    AddMenuHandlers();
    setUpFileList();
    setUpRuns();
}

MainWin::~MainWin()
{
    stopRunsForQuit();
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

    m_timer1 = new QTimer(this);
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(1800);
    connect(m_timer1, &QTimer::timeout, this, [this] { EventGuard::run("Timer1_Action", [this] { Timer1_Action(); }); });
    m_timer1->start();

    m_as1Timer = new QTimer(this);
    m_as1Timer->setInterval(1000);
    m_as2Timer = new QTimer(this);
    m_as2Timer->setInterval(1000);
    connect(m_as1Timer, &QTimer::timeout, this, [this] {
        EventGuard::run("AS1Timer", [this] { if (m_runs.watchTick) m_runs.watchTick(1); });
    });
    connect(m_as2Timer, &QTimer::timeout, this, [this] {
        EventGuard::run("AS2Timer", [this] { if (m_runs.watchTick) m_runs.watchTick(2); });
    });

    connect(SortButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("SortButton_Action", [this] { SortButton_Action(); }); });
    connect(UndoButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("UndoButton_Action", [this] { UndoButton_Action(); }); });
    connect(PrefButton(), &QPushButton::clicked, this,
            [this] { EventGuard::run("PrefButton_Action", [this] { PrefButton_Action(); }); });

    // Keys typed in the file list reach the window's key handler too, once.
    FileListeBox()->onKeyDown = [this](QKeyEvent *e) { EventGuard::run("Event_KeyDown", [&] { Event_KeyDown(e); }); };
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

// ---- rule table -----------------------------------------------------------

void MainWin::RuleArrayAufbauen() { m_rules.rebuild(); }

int MainWin::GetAnzahlAktiverRules() const
{
    const RuleTableSnapshot t = m_rules.current();
    return t ? t->GetAnzahlAktiverRules() : 0;
}

int MainWin::ruleCount() const
{
    const RuleTableSnapshot t = m_rules.current();
    return t ? t->size() : 0;
}

QDateTime MainWin::GetNextSortTime(int index) const
{
    return ::GetNextSortTime(index);
}

// ---- opening ---------------------------------------------------------------

void MainWin::Event_Open()
{
    if (App *app = App::instance())
        app->noteStartupStep(QStringLiteral("MainWin.Event_Open"));
    // Nothing here is reported to the user: a failure ends the open quietly.
    OpenFailure failure = OpenFailure::Other;
    EventGuard::runQuietly([&] { failure = openWindow(); });
    if (failure == OpenFailure::OutOfRange) {
        // A file still too short after being written anew: both get their
        // defaults, which take effect at the next start.
        EventGuard::run("MainWin.Event_Open", [] {
            App::instance()->FirstWinPos(QStringLiteral("-660"), QStringLiteral("-660"));
            App::instance()->FirstStatus();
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
    if (OpenFailure f = loadSettings(); f != OpenFailure::None)
        return f;
    armWatchSlots();
    colourPills();
    show();
    // Raising a window has an effect only once it is shown.
    BringAppToTheFront();
    return OpenFailure::None;
}

namespace {
// A written file counts; so does one that could not be placed because the
// settings folder is missing (nothing to write, nothing to report).
bool written(const WriteResult &r) { return r.ok() || r.kind == WriteResult::Kind::NotResolved; }
} // namespace

MainWin::OpenFailure MainWin::placeWindow()
{
    const QSize screen = mainScreenSize();
    std::optional<PlistDict> dict = PlistReader::readFile(Paths::windowPositionFile());
    if (!dict)
        return OpenFailure::Other;
    if (dict->count() < WindowPosition::kMinimumChildren) {
        if (!written(App::instance()->FirstWinPos(QString::number((screen.width() - 660) / 2.0), QStringLiteral("170"))))
            return OpenFailure::Other;
        dict = PlistReader::readFile(Paths::windowPositionFile());
        if (!dict)
            return OpenFailure::Other;
    }
    const QString keys[] = {WindowPosition::kLeftKey, WindowPosition::kTopKey};
    const PairReading pos = readPairs(*dict, keys, 3);
    if (pos.failure == PairReading::Failure::OutOfRange)
        return OpenFailure::OutOfRange;
    if (pos.failure != PairReading::Failure::None)
        return OpenFailure::Other;

    move(wholePixels(leadingValue(pos.values[0])), wholePixels(leadingValue(pos.values[1])));
    // Off the screen: centre it (the same 660 for both, as the window has
    // always been placed).
    const int left = x(), top = y();
    if (left < -580 || left > screen.width() - 20 || top > screen.height() - 20)
        move(wholePixels((screen.width() - 660) / 2.0), wholePixels((screen.height() - 660) / 2.0));
    return OpenFailure::None;
}

MainWin::OpenFailure MainWin::loadSettings()
{
    std::optional<PlistDict> dict = PlistReader::readFile(Paths::mainSettingsFile());
    if (!dict)
        return OpenFailure::Other;
    if (dict->count() < MainSettings::kMinimumChildren) {
        if (!written(App::instance()->FirstStatus()))
            return OpenFailure::Other;
        dict = PlistReader::readFile(Paths::mainSettingsFile());
        if (!dict)
            return OpenFailure::Other;
    }
    const PairReading s = readPairs(*dict, MainSettings::kKeys, MainSettings::kMinimumChildren);
    if (s.failure == PairReading::Failure::OutOfRange)
        return OpenFailure::OutOfRange;
    if (s.failure != PairReading::Failure::None)
        return OpenFailure::Other;

    // The first twelve settings; the reserved eight are read and left.
    const std::vector<QString> &v = s.values;
    SubFolderStatus = RuleFile::toBool(v[0]);
    AddFilesStatus = RuleFile::toBool(v[1]);
    AutoQuitStatus = RuleFile::toBool(v[2]);
    AutoSort1Status = RuleFile::toBool(v[3]);
    AutoSort2Status = RuleFile::toBool(v[4]);
    AS1MenuIDX = static_cast<int>(RuleFile::leadingNumber(v[5]));
    AS2MenuIDX = static_cast<int>(RuleFile::leadingNumber(v[6]));
    AS1Path = v[7];
    AS2Path = v[8];
    AS1SubFolder = RuleFile::toBool(v[9]);
    AS2SubFolder = RuleFile::toBool(v[10]);
    AutoStartupStatus = RuleFile::toBool(v[11]);
    return OpenFailure::None;
}

void MainWin::armWatchSlots()
{
    auto exists = [](const QString &path) { return QDir::isAbsolutePath(path) && QFileInfo::exists(path); };
    // A slot whose folder is missing is off for this run only; the settings
    // file keeps it on, so the next start looks again.
    if (AutoSort1Status && exists(AS1Path)) {
        AS1NextSortTime = GetNextSortTime(AS1MenuIDX);
        m_as1Timer->start();
    } else {
        AutoSort1Status = false;
        m_as1Timer->stop();
    }
    if (AutoSort2Status && exists(AS2Path)) {
        AS2NextSortTime = GetNextSortTime(AS2MenuIDX);
        m_as2Timer->start();
    } else {
        AutoSort2Status = false;
        m_as2Timer->stop();
    }
}

void MainWin::colourPills()
{
    auto setting = [](bool on) { return on ? settingOnColor() : pillOffColor(); };
    auto slot = [](bool on) { return on ? slotOnColor() : pillOffColor(); };
    BGSubFolder()->setFillColor(setting(SubFolderStatus));
    BGaf()->setFillColor(setting(AddFilesStatus));
    BGas()->setFillColor(setting(AutoStartupStatus));
    BGaq()->setFillColor(setting(AutoQuitStatus));
    BGAS1()->setFillColor(slot(AutoSort1Status));
    BGAS2()->setFillColor(slot(AutoSort2Status));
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
    if (App::instance()->AnzahlDatei == 0)
        return;
    if (m_runs.startSort)
        m_runs.startSort();
}

void MainWin::UndoButton_Action()
{
    if (m_runs.startUndo)
        m_runs.startUndo();
}

void MainWin::PrefButton_Action() { PrefWinHook::show(true); }

bool MainWin::_PreferencesMenu_Action()
{
    PrefWinHook::show(false);
    return false;
}

bool MainWin::_SortMenu_Action()
{
    SortButton()->push();
    return false;
}

bool MainWin::_AboutPelmoriaMenu_Action()
{
    AboutPelmoria::showWindow();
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
    if (App::instance()->DragDropAppQuit == 0)
        return;
    if (m_intakeBusy || !m_intakeQueue.empty())
        m_sortAfterIntake = true;
    else
        SortButton()->push();
}

void MainWin::Event_EnableMenuItems()
{
    // Both buttons off means a sort or an undo is running.
    if (QAction *prefs = Menu::instance()->item(QStringLiteral("PreferencesMenu")))
        prefs->setEnabled(PrefButton()->isEnabled() || UndoButton()->isEnabled());
}

bool MainWin::Event_KeyDown(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_S)
            SortButton()->push();
        if (key == Qt::Key_W)
            close();
        if (key == Qt::Key_Backspace && AddFilesStatus && PrefButton()->isEnabled() && SortButton()->isEnabled()) {
            // Discard the waiting batch; the undo log stays as it is.
            DateiListe.clear();
            newBatchGeneration();
            App::instance()->AnzahlDatei = 0;
            JobMonitorFeld()->setText(QStringLiteral("R e a d y"));
            SortButton()->setEnabled(false);
            m_fileList->clear();
        }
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
    App *app = App::instance();
    if (app)
        app->beginQuit();
    EventGuard::runQuietly([this] {
        if (m_runs.stopForQuit)
            m_runs.stopForQuit();
    });
    // A position that cannot be stored never keeps the program from quitting.
    EventGuard::runQuietly([this] { storePosition(); });
    if (app)
        app->quitNow();
}

void MainWin::storePosition()
{
    if (!positionIsOurs())
        return;
    App::instance()->FirstWinPos(QString::number(x()), QString::number(y()));
}
