// The main window's side of the batch sort run and the undo run: starting
// them, applying what they report, and answering their questions.
#include "mainwindow/MainWin.h"
#include "controllers/BatchController.h"
#include "mainwindow/FileListModel.h"
#include "platform/controls/AskUser.h"
#include "mainwindow/Menu.h"

#include <QMessageBox>
#include <QPushButton>

QColor MainWin::phaseColor(bool going) { return going ? QColor(220, 80, 0) : QColor(214, 219, 191); }

QColor MainWin::slotStandingColor(SchedulerTick::SlotStanding standing)
{
    switch (standing) {
    case SchedulerTick::SlotStanding::DueFirst: return QColor(153, 102, 51);
    case SchedulerTick::SlotStanding::DueLater: return QColor(196, 161, 106);
    case SchedulerTick::SlotStanding::Off: return QColor(205, 205, 180);
    case SchedulerTick::SlotStanding::OnAgain: return QColor(191, 191, 191);
    }
    return QColor(205, 205, 180);
}

void MainWin::connectRuns()
{
    m_runController.setQuestions(this);
    m_slots.setQuestions(this);
    m_runs.startSort = [this] { m_runController.startSort(); };
    m_runs.startUndo = [this] { m_runController.startUndo(); };
    m_runs.requestStop = [this] { m_runController.requestStop(); };
    m_runs.stopForQuit = [this] {
        m_runController.stopForQuit();
        m_slots.stopForQuit();
    };
    connect(&m_runController, &RunController::statusTextChanged, this, &MainWin::showStatusText);
    connect(&m_runController, &RunController::phasesChanged, this, &MainWin::showPhases);
    connect(&m_runController, &RunController::runBegan, this, &MainWin::updateCommands);
    connect(&m_runController, &RunController::runFinished, this, &MainWin::updateCommands);
    // A reader on the list hears what the run did: on the row it is on, each
    // new outcome; with no row current (the batch came in beneath it), that
    // of the first row shown, once the run has ended. The list stays where
    // the run has taken it. (On a row it read before, the list itself tells
    // it that the outcome changed.)
    connect(&m_runController, &RunController::runFinished, this,
            [this] { FileListeBox()->meetReaderOnFirstShownRow(FileListModel::TargetColumn); });
    connect(&m_runController, &RunController::quitRequested, this, [this] { m_services.requestQuit(); });
    connect(&m_batch, &BatchController::stateChanged, this, &MainWin::updateCommands);
    // The list follows the run: one row on for each row it has done.
    connect(&m_batch, &BatchController::outcomesChanged, this, [this](int, int, int count) {
        FileListeBox()->setScrollPosition(FileListeBox()->scrollPosition() + count);
    });
    connect(&m_slots, &SlotController::nextSortTimeChanged, this, &MainWin::showNextSortTime);
    connect(&m_slots, &SlotController::slotStandingChanged, this, &MainWin::showSlotStanding);
    // A watch slot's cancelled placement leaves the write light idle.
    connect(&m_slots, &SlotController::slotWritingEnded, this, [this] {
        BGWrite()->setFillColor(phaseColor(false));
        WriteDisplay()->setIndicator(false);
    });
    updateCommands();
}

bool MainWin::runBusy() const { return m_runController.busy(); }

void MainWin::closeOpenQuestions() { Controls::closeOpenQuestions(); }

void MainWin::updateCommands()
{
    // Sort while a batch waits; Undo while the last sort can be taken back;
    // Preferences while no sort goes on (the menu item follows in
    // Event_EnableMenuItems, at every refresh of the menus).
    SortButton()->setEnabled(m_batch.canSort());
    UndoButton()->setEnabled(m_batch.canUndo());
    PrefButton()->setEnabled(!m_runController.sorting());
    Menu::instance()->setAutoEnable(QStringLiteral("EditUndo"), m_batch.canUndo());
    Menu::instance()->refresh();
}

void MainWin::pushSort()
{
    if (m_batch.canSort())
        SortButton()->push();
}

void MainWin::showNextSortTime(bool visible, const QString &text)
{
    if (visible)
        txtNextSortTime()->setText(text);
    txtNextSortTime()->setVisible(visible);
    BGNextSortTime()->setVisible(visible);
}

void MainWin::showSlotStanding(int slot, SchedulerTick::SlotStanding standing)
{
    (slot == 1 ? BGAS1() : BGAS2())->setFillColor(slotStandingColor(standing));
    (slot == 1 ? txtAS1() : txtAS2())->setIndicator(standing != SchedulerTick::SlotStanding::Off);
}

void MainWin::showStatusText(const QString &text)
{
    JobMonitorFeld()->setVisible(true);
    JobMonitorFeld()->setText(text);
}

void MainWin::showPhases(const RunPhases &phases)
{
    BGRead()->setFillColor(phaseColor(phases.reading));
    BGSort()->setFillColor(phaseColor(phases.ruling));
    BGWrite()->setFillColor(phaseColor(phases.writing));
    ReadDisplay()->setIndicator(phases.reading);
    SortDisplay()->setIndicator(phases.ruling);
    WriteDisplay()->setIndicator(phases.writing);
}

// The run waits for these answers on its own thread; here nothing waits: the
// box goes up beside the window, which keeps taking drops and commands, and
// its answer goes back to the run when the user gives it.

void MainWin::showMessageBox(const QString &text, std::function<void()> closed)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    Controls::askUser(box, [closed = std::move(closed)](QAbstractButton *) {
        if (closed)
            closed();
    });
}

void MainWin::showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered)
{
    auto *box = new QMessageBox(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, this);
    box->setEscapeButton(QMessageBox::No);
    QAbstractButton *yes = box->button(QMessageBox::Yes);
    Controls::askUser(box, [answered = std::move(answered), yes](QAbstractButton *pressed) {
        answered(pressed && pressed == yes ? StopAnswer::Yes : StopAnswer::No);
    });
}

void MainWin::showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), question.message, QMessageBox::NoButton, this);
    box->setInformativeText(question.explanation);
    QPushButton *yes = box->addButton(question.actionCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    QPushButton *all = box->addButton(question.alternateCaption, QMessageBox::DestructiveRole);
    box->setDefaultButton(yes);
    box->setEscapeButton(cancel);
    Controls::askUser(box, [answered = std::move(answered), yes, all](QAbstractButton *pressed) {
        if (pressed && pressed == yes)
            answered(ReplaceAnswer::Yes);
        else if (pressed && pressed == all)
            answered(ReplaceAnswer::ReplaceAll);
        else
            answered(ReplaceAnswer::Cancel);
    });
}
