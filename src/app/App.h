#pragma once

#include "controllers/BatchController.h"
#include "controllers/RunController.h"
#include "controllers/SettingsController.h"
#include "controllers/SlotController.h"
#include "platform/PropertyList.h"
#include "rules/RuleTable.h"
#include "settings/SettingsFiles.h"

#include <QApplication>
#include <QStringList>
#include <memory>

// The application object: one for the life of the process, and the
// composition root. It builds the menu bar, the state's owners (the main
// settings' controller, the rule table, the batch, run and slot controllers)
// and the main
// window, starts the program in its fixed order, writes the settings files
// that are missing before any window reads them, and holds the items
// received from the desktop until the batch takes them.
class App : public QApplication
{
    Q_OBJECT
public:
    // Creates the application object and the menu bar. FileTypes::_Initialize
    // must have run before.
    App(int &argc, char **argv);
    ~App() override;

    static App *instance();

    // The start-up after construction: builds the main window with its
    // controls and timers, and once the event loop runs, raises the open
    // events: first this object's, then the main window's.
    void launch();

    // The application's open handler: the settings files that are missing,
    // the rule table and the rule-count label.
    void Event_Open();

    // Items opened with the program (file arguments at start, or handed over
    // by a later start): stored, counted, then handed to the main window's
    // batch (GoWeiter). Paths that do not exist are skipped there.
    // `unrepresentable` items could not even be named (their names are no
    // valid UTF-8); the intake says how many.
    void Event_OpenDocuments(const QStringList &paths, int unrepresentable = 0);
    void GoWeiter();


    // Every way out: closes the main window, whose close handling stores the
    // window position and quits. A quit while one is under way adds nothing.
    static void requestQuit();
    bool quitting() const { return m_quitting; }
    // Called by the main window's close handling as it begins the quit;
    // false when a quit was already under way.
    bool beginQuit();
    // Ends the event loop (exit status 0); before run() nothing is running
    // and only the quitting state is kept.
    void quitNow();
    // Runs the event loop.
    int run();

    // Shows messages of code that has no window of its own as message boxes,
    // on the GUI thread, whichever thread asks.
    void installMessagePresenter();

    // The start-up steps in the order they ran, for checking the sequence.
    const QStringList &startupSteps() const { return m_steps; }
    void noteStartupStep(const QString &step) { m_steps.append(step); }
    void resetForNewRun(); // tests: forget what a finished run left behind

    // The items received from the desktop, newest first, until GoWeiter
    // hands them to the batch.
    QStringList DropItemPfad;
    int DropItemsUnrepresentable = 0;

    // The state's owners.
    SettingsController &settings() { return *m_settings; }
    RuleStore &rules() { return m_rules; }
    BatchController &batch() { return *m_batch; }
    RunController &runs() { return *m_runs; }
    SlotController &watchSlots() { return *m_slots; }

signals:
    // Both open handlers have run and the main window is shown.
    void opened();

private:
    void runOpenEvents();
    // Builds the controllers and hands them to the main window to come.
    void buildControllers();

    RuleStore m_rules;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<BatchController> m_batch;
    std::unique_ptr<RunController> m_runs;
    std::unique_ptr<SlotController> m_slots;

    QStringList m_steps;
    QString m_recoveryNote; // shown once the main window is open
    qsizetype m_constructionSteps = 0;
    bool m_quitting = false;
    bool m_running = false;
    bool m_damagedRulesNamed = false;
};
