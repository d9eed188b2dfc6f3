// The main window's side of the batch sort run and the undo run: starting
// them, applying what they report, and answering their questions.
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "startup/App.h"
#include "startup/Menu.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QColor lightFill(Light light)
{
    const LightColour c = light == Light::Active ? kActiveFill : kIdleFill;
    return QColor(c.red, c.green, c.blue);
}

} // namespace

void MainWin::setUpRuns()
{
    m_runs.startSort = [this] { startSortRun(); };
    m_runs.startUndo = [this] { startUndoRun(); };
    m_runs.requestStop = [this] { m_sortThread.StopSorting = true; };
    m_runs.stopForQuit = [this] { stopRunsForQuit(); };
}

bool MainWin::runBusy() const
{
    return m_activeRun != ActiveRun::None || m_sortThread.isRunning() || m_undoThread.isRunning();
}

void MainWin::startSortRun()
{
    // Sort does nothing while a sort or an undo runs, or while dropped items
    // are still being taken into the batch.
    if (runBusy() || m_intakeBusy || !m_intakeQueue.empty())
        return;
    auto batch = std::make_shared<BatchSnapshot>();
    batch->generation = m_batchGeneration;
    batch->entries = DateiListe;
    m_sortRunGeneration = m_batchGeneration;
    if (m_sortThread.start(SortRunInput{ruleTable(), std::move(batch), AutoQuitStatus}))
        m_activeRun = ActiveRun::Sort;
}

void MainWin::startUndoRun()
{
    if (runBusy())
        return;
    if (m_undoThread.start(UndoRunInput{UndoListe, AutoQuitStatus}))
        m_activeRun = ActiveRun::Undo;
}

void MainWin::applyRunEnded() { m_activeRun = ActiveRun::None; }

void MainWin::stopRunsForQuit()
{
    // Open questions are answered Cancel / No, the sort stops at its next
    // file, and the workers are joined before anything is torn down.
    m_runView->close();
    *m_intakeCancel = true;
    m_undoThread.StopUndo = true;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            box->reject();
    // A sort clears its stop request as it starts: keep asking until it has
    // seen one.
    while (m_sortThread.isRunning()) {
        m_sortThread.StopSorting = true;
        QThread::msleep(5);
    }
    m_sortThread.wait();
    m_undoThread.wait();
    if (m_intakeThread)
        m_intakeThread->wait();
}

void MainWin::applyStatusText(const QString &text)
{
    JobMonitorFeld()->setVisible(true);
    JobMonitorFeld()->setText(text);
}

void MainWin::applyPhaseLights(const PhaseLights &lights)
{
    BGRead()->setFillColor(lightFill(lights.BGRead));
    BGSort()->setFillColor(lightFill(lights.BGSort));
    BGWrite()->setFillColor(lightFill(lights.BGWrite));
}

void MainWin::applyRowOutcomes(quint64 generation, const std::vector<std::pair<int, QString>> &rows)
{
    // Rows of a batch that has since been replaced belong to nothing listed.
    if (generation == m_batchGeneration)
        m_fileList->setTargetTexts(rows);
}

void MainWin::applyScroll(quint64 generation, int rows)
{
    if (generation == m_batchGeneration)
        FileListeBox()->setScrollPosition(FileListeBox()->scrollPosition() + rows);
}

void MainWin::applyControlEnabled(RunControl control, bool enabled)
{
    // A sort whose batch was replaced while it ran leaves the new batch
    // waiting: its end does not take the new batch's Sort button away, nor
    // offer to undo a log that no longer belongs to the list.
    // Only a sort enables Undo or disables Sort, so this tells it apart.
    const bool sortOfOldBatch = m_sortRunGeneration != 0 && m_sortRunGeneration != m_batchGeneration;
    switch (control) {
    case RunControl::SortButton:
        if (sortOfOldBatch && !enabled && App::instance()->AnzahlDatei > 0)
            return;
        SortButton()->setEnabled(enabled);
        break;
    case RunControl::UndoButton:
        if (sortOfOldBatch && enabled)
            return;
        UndoButton()->setEnabled(enabled);
        break;
    case RunControl::PrefButton:
        PrefButton()->setEnabled(enabled);
        break;
    case RunControl::EditUndo:
        if (sortOfOldBatch && enabled)
            return;
        Menu::instance()->setAutoEnable(QStringLiteral("EditUndo"), enabled);
        break;
    }
    Menu::instance()->refresh();
}

void MainWin::applyUndoLog(std::shared_ptr<const UndoLog> log)
{
    if (!log || log->batchGeneration() != m_batchGeneration)
        return;
    UndoListe = std::move(log);
    StatusUndo = true;
}

void MainWin::applyUndoFinished(quint64 generation)
{
    StatusUndo = false;
    if (generation != m_batchGeneration)
        return;
    // The undone batch stays listed with the undo's texts, but there is
    // nothing left to sort until the next drop.
    UndoListe = std::make_shared<UndoLog>(m_batchGeneration);
    App::instance()->AnzahlDatei = 0;
}

void MainWin::applyQuit() { App::requestQuit(); }

void MainWin::showMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box.exec();
}

StopAnswer MainWin::showStopQuestion(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes ? StopAnswer::Yes : StopAnswer::No;
}

ReplaceAnswer MainWin::showReplaceQuestion(const ReplaceQuestion &question)
{
    QMessageBox box(QMessageBox::Warning, QString(), question.message, QMessageBox::NoButton, this);
    box.setInformativeText(question.explanation);
    QPushButton *yes = box.addButton(question.actionCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    QPushButton *all = box.addButton(question.alternateCaption, QMessageBox::DestructiveRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return ReplaceAnswer::Yes;
    if (box.clickedButton() == all)
        return ReplaceAnswer::ReplaceAll;
    return ReplaceAnswer::Cancel;
}
