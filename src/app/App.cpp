#include "app/App.h"

#include "mainwindow/MainWin.h"
#include "platform/FileOps.h"
#include "platform/FileTypes.h"
#include "platform/Messages.h"
#include "platform/EventGuard.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/ConfirmWin.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/Widgets.h"
#include "preferences/PrefWin.h"
#include "startup/AboutPelmoria.h"
#include "rules/RuleLoader.h"
#include "mainwindow/Menu.h"
#include "platform/controls/PrefWinHook.h"
#include "platform/controls/QuitRequest.h"
#include "settings/StartupFiles.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <utility>

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Pelmoria"));
    setOrganizationName(QStringLiteral("Pelmoria"));
    setDesktopFileName(QStringLiteral("pelmoria"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/pelmoria.png")));
    // The main window's close handling decides when to quit.
    setQuitOnLastWindowClosed(false);
    if (!FileTypes::pSpecialFolder.name.isEmpty())
        noteStartupStep(QStringLiteral("FileTypes"));
    noteStartupStep(QStringLiteral("App"));
    QuitRequest::setHandler([] { App::requestQuit(); });
    Menu::instance();
    noteStartupStep(QStringLiteral("Menu"));
    buildControllers();
    m_constructionSteps = m_steps.size();
    // A quit that did not come through the main window (the desktop session
    // ending, for one) still stores the window position.
    connect(this, &QCoreApplication::aboutToQuit, this, [] {
        if (MainWin *w = MainWin::existing())
            w->Event_Close();
    });
}

App::~App()
{
    delete PrefWin::existing();
    delete MainWin::existing();
    delete Menu::existing();
}

void App::buildControllers()
{
    // The windows go before the owners they show.
    delete PrefWin::existing();
    delete MainWin::existing();
    m_slots.reset();
    m_runs.reset();
    m_batch.reset();
    m_settings = std::make_unique<SettingsController>(m_rules);
    m_batch = std::make_unique<BatchController>(m_settings->current());
    m_runs = std::make_unique<RunController>(*m_batch, m_settings->current(), m_rules);
    m_slots = std::make_unique<SlotController>(*m_settings, m_rules);
    MainWin::Services services;
    services.settings = m_settings.get();
    services.batch = m_batch.get();
    services.runs = m_runs.get();
    services.watchSlots = m_slots.get();
    services.rules = &m_rules;
    services.beginQuit = [this] { return beginQuit(); };
    services.quitNow = [this] { quitNow(); };
    services.requestQuit = [] { QuitRequest::request(); };
    services.showAbout = [] { AboutPelmoria::showWindow(); };
    services.showPreferences = [](bool focusRuleList) { PrefWinHook::show(focusRuleList); };
    MainWin::setServices(std::move(services));
    PrefWin::setServices({m_settings.get(), &m_rules, m_slots.get()});
}

App *App::instance() { return qobject_cast<App *>(QCoreApplication::instance()); }

void App::launch()
{
    // "Preferences" (button, menu item, Ctrl+,) opens the one preferences window.
    PrefWinHook::setShower([](bool focusRuleList) { PrefWin::showWindow(focusRuleList); });
    MainWin::instance();
    noteStartupStep(QStringLiteral("MainWin"));
    QTimer::singleShot(0, this, &App::runOpenEvents);
}

void App::runOpenEvents()
{
    EventGuard::run("App.Event_Open", [this] { Event_Open(); });
    MainWin *w = MainWin::instance();
    noteStartupStep(QStringLiteral("MainWin.Event_Open"));
    w->Event_Open();
    // A failed open leaves the window as designed: shown, and in front.
    if (!w->isVisible()) {
        w->show();
        w->BringAppToTheFront();
    }
    emit opened();
    // What the start put back after a stopped placement is told once, when
    // the window is there to be seen.
    if (!m_recoveryNote.isEmpty())
        QTimer::singleShot(0, this, [note = std::exchange(m_recoveryNote, QString())] { Messages::show(note); });
    // Damaged rule files are named once per run, once the window stands,
    // after whatever was opened with the program has been handed to it.
    const QStringList damaged = m_rules.current()->damagedFiles;
    if (!m_damagedRulesNamed && !damaged.isEmpty()) {
        m_damagedRulesNamed = true;
        QTimer::singleShot(0, this, [damaged] { Messages::show(damagedRuleFilesText(damaged)); });
    }
}

void App::Event_Open()
{
    noteStartupStep(QStringLiteral("App.Event_Open"));
    QString error;
    if (!StartupFiles::ensureSettingsFiles(&error)) {
        // The later steps need the files; the window still opens and works.
        Messages::show(error);
        return;
    }
    // Before anything else touches the files, what placements stopped by a
    // kill or a crash left behind is settled: partial copies whose writer is
    // gone are removed, and each replace its record names is finished or
    // undone (the old item or a move's source back under its name), or its
    // item kept under its hidden name; the user is told what was done and
    // where what was kept is. A record whose folder cannot be seen waits for a
    // later start.
    const QStringList recovered = FileOps::recoverSetAsides();
    if (!recovered.isEmpty())
        m_recoveryNote = QStringLiteral("Pelmoria was stopped while it replaced items:\n")
            + recovered.join(QLatin1Char('\n'));
    // The main window shows the rule count from the new table's announcement.
    m_rules.rebuild();
}

void App::Event_OpenDocuments(const QStringList &paths, int unrepresentable)
{
    DropItemsUnrepresentable += unrepresentable;
    for (const QString &path : paths) {
        // Relative paths are taken from the folder the program was started in.
        const QString absolute = QDir::current().absoluteFilePath(path);
        DropItemPfad.prepend(absolute);
        m_batch->countOpenedItems(1);
    }
    GoWeiter();
}

void App::GoWeiter()
{
    // The stored items are newest first; the batch takes them in the order
    // they were opened.
    QStringList paths;
    for (auto i = DropItemPfad.crbegin(); i != DropItemPfad.crend(); ++i)
        paths << *i;
    DropItemPfad.clear();
    const int unrepresentable = std::exchange(DropItemsUnrepresentable, 0);
    if (!paths.isEmpty() || unrepresentable > 0)
        m_batch->takeItems(paths, IntakeSource::AppIcon, unrepresentable);
}


void App::requestQuit()
{
    App *app = instance();
    if (app && app->m_quitting)
        return;
    if (MainWin *w = MainWin::existing())
        w->close(); // its close handling quits
    else if (app)
        app->quitNow();
}

bool App::beginQuit()
{
    if (m_quitting)
        return false;
    m_quitting = true;
    return true;
}

void App::quitNow()
{
    m_quitting = true;
    // The program's own questions are answered as a quit answers them
    // (Cancel), and an open notice is closed as its "Ok" closes it.
    ConfirmWin::cancelOpenQuestions();
    MessageWin::closeOpenNotice();
    // The event loop is left directly. The toolkit's quit would first ask
    // every window to close and give up the whole quit, silently, as soon as
    // one declines: an "Info" window has no close box and declines every
    // close but its buttons', which left the process running without a
    // main window, holding its settings' socket.
    if (m_running)
        QCoreApplication::exit(0);
}

int App::run()
{
    m_running = true;
    const int status = exec();
    m_running = false;
    return status;
}

void App::resetForNewRun()
{
    m_steps = m_steps.first(m_constructionSteps);
    m_quitting = false;
    m_damagedRulesNamed = false;
    DropItemPfad.clear();
    DropItemsUnrepresentable = 0;
    m_rules.publish({});
    buildControllers();
}

void App::installMessagePresenter()
{
    Messages::setPresenter([](const QString &text) {
        auto present = [text] {
            // Over the main window: a question box or a dialog that happens
            // to be active may close, and would take the message with it.
            auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Pelmoria"), text, QMessageBox::Ok,
                                        MainWin::existing());
            Controls::askUser(box, {});
        };
        // The box never waits, so a worker thread need not wait for it either.
        if (QThread::currentThread() == qApp->thread())
            present();
        else
            QMetaObject::invokeMethod(qApp, present, Qt::QueuedConnection);
    });
}
