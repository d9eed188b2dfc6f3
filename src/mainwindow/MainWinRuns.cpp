// The main window's side of the batch sort run and the undo run: starting
// them, applying what they report, and answering their questions.
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "controllers/BatchController.h"
#include "platform/controls/AskUser.h"
#include "mainwindow/Menu.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QColor lightFill(Light light)
{
    const LightColour c = light == Light::Active ? kActiveFill : kIdleFill;
    return QColor(c.red, c.green, c.blue);
}

} // namespace

void MainWin::connectRuns()
{
    m_runController.setDisplay(this);
    m_slots.setDisplay(this, this);
    m_runs.startSort = [this] { m_runController.startSort(); };
    m_runs.startUndo = [this] { m_runController.startUndo(); };
    m_runs.requestStop = [this] { m_runController.requestStop(); };
    m_runs.stopForQuit = [this] {
        m_runController.stopForQuit();
        m_slots.stopForQuit();
    };
    connect(&m_runController, &RunController::quitRequested, this, [this] { m_services.requestQuit(); });
}

bool MainWin::runBusy() const { return m_runController.busy(); }

void MainWin::closeOpenQuestions() { Controls::closeOpenQuestions(); }

void MainWin::showNextSortTime(bool visible, const QString &text)
{
    if (visible)
        txtNextSortTime()->setText(text);
    txtNextSortTime()->setVisible(visible);
    BGNextSortTime()->setVisible(visible);
}

void MainWin::fillSlotPill(int slot, SchedulerTick::SlotPill pill)
{
    const SchedulerTick::Rgb c = SchedulerTick::pillColour(pill);
    (slot == 1 ? BGAS1() : BGAS2())->setFillColor(QColor(c.red, c.green, c.blue));
}

void MainWin::setWriteLightIdle() { BGWrite()->setFillColor(lightFill(Light::Idle)); }

void MainWin::showStatusText(const QString &text)
{
    JobMonitorFeld()->setVisible(true);
    JobMonitorFeld()->setText(text);
}

void MainWin::showPhaseLights(const PhaseLights &lights)
{
    BGRead()->setFillColor(lightFill(lights.BGRead));
    BGSort()->setFillColor(lightFill(lights.BGSort));
    BGWrite()->setFillColor(lightFill(lights.BGWrite));
}

void MainWin::showRowOutcomes(const std::vector<std::pair<int, QString>> &rows) { m_fileList->setTargetTexts(rows); }

void MainWin::scrollRows(int rows) { FileListeBox()->setScrollPosition(FileListeBox()->scrollPosition() + rows); }

void MainWin::showControlEnabled(RunControl control, bool enabled)
{
    switch (control) {
    case RunControl::SortButton:
        SortButton()->setEnabled(enabled);
        break;
    case RunControl::UndoButton:
        UndoButton()->setEnabled(enabled);
        break;
    case RunControl::PrefButton:
        PrefButton()->setEnabled(enabled);
        break;
    case RunControl::EditUndo:
        Menu::instance()->setAutoEnable(QStringLiteral("EditUndo"), enabled);
        break;
    }
    Menu::instance()->refresh();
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
