#include "startup/App.h"

#include "mainwindow/MainWin.h"
#include "platform/FileTypes.h"
#include "platform/Messages.h"
#include "platform/controls/EventGuard.h"
#include "platform/controls/Widgets.h"
#include "rules/RuleLoader.h"
#include "startup/Menu.h"
#include "startup/StartupFiles.h"

#include <QDir>
#include <QIcon>
#include <QFileInfo>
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
    Menu::instance();
    noteStartupStep(QStringLiteral("Menu"));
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
    delete MainWin::existing();
    delete Menu::existing();
}

App *App::instance() { return qobject_cast<App *>(QCoreApplication::instance()); }

void App::launch()
{
    MainWin::instance();
    noteStartupStep(QStringLiteral("MainWin"));
    QTimer::singleShot(0, this, &App::runOpenEvents);
}

void App::runOpenEvents()
{
    EventGuard::run("App.Event_Open", [this] { Event_Open(); });
    MainWin *w = MainWin::instance();
    w->Event_Open();
    // A failed open leaves the window as designed: shown, and in front.
    if (!w->isVisible()) {
        w->show();
        w->BringAppToTheFront();
    }
    emit opened();
    // Damaged rule files are named once per run, once the window stands,
    // after whatever was opened with the program has been handed to it.
    const QStringList damaged = w->ruleTable()->damagedFiles;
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
    MainWin *w = MainWin::instance();
    w->RuleArrayAufbauen();
    w->txtRuleInfo()->setText(ruleCountText(w->GetAnzahlAktiverRules(), w->ruleCount()));
}

void App::Event_OpenDocuments(const QStringList &paths, int unrepresentable)
{
    DropItemsUnrepresentable += unrepresentable;
    for (const QString &path : paths) {
        // Relative paths are taken from the folder the program was started in.
        const QString absolute = QDir::current().absoluteFilePath(path);
        DropItemName.prepend(QFileInfo(absolute).fileName());
        DropItemPfad.prepend(absolute);
        ++DragDropAppQuit;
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
    DropItemName.clear();
    const int unrepresentable = std::exchange(DropItemsUnrepresentable, 0);
    if (!paths.isEmpty() || unrepresentable > 0)
        MainWin::instance()->takeItems(paths, IntakeSource::AppIcon, unrepresentable);
}

WriteResult App::FirstStatus() { return StartupFiles::FirstStatus(); }
void App::FirstSet() { StartupFiles::FirstSet(); }
WriteResult App::FirstWinPos(const QString &left, const QString &top) { return StartupFiles::FirstWinPos(left, top); }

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
    if (m_running)
        QCoreApplication::quit();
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
    AnzahlDatei = 0;
    DragDropAppQuit = 0;
    DropItemPfad.clear();
    DropItemName.clear();
    DropItemsUnrepresentable = 0;
}

void App::installMessagePresenter()
{
    Messages::setPresenter([](const QString &text) {
        auto present = [text] {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pelmoria"), text, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        };
        // Runs ask from their worker threads and wait for the answer.
        if (QThread::currentThread() == qApp->thread())
            present();
        else
            QMetaObject::invokeMethod(qApp, present, Qt::BlockingQueuedConnection);
    });
}
