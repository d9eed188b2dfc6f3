/*
 * Reports from a run's thread are queued under m_mutex as a list of steps and applied on the GUI
 * thread. Status, lights, row outcomes and scrolling merge into the trailing Coalesced step,
 * keeping only the latest status and lights. Every other report becomes a function step appended
 * in order. schedule() keeps at most one queued flush outstanding and spaces flushes at least
 * kFlushIntervalMs apart. Questions go through the relay and flush first, so their box follows
 * every earlier report.
 */
#include "controllers/GuiRunView.h"

#include "platform/EventGuard.h"

#include <QTimer>

GuiRunView::GuiRunView(RunViewSink &sink, QObject *parent) : QObject(parent), m_sink(sink), m_relay(this) {}

// A function step at the back ends merging. For steps [Coalesced, control change], a later status
// opens a new group, so it is applied after the control change.
GuiRunView::Coalesced &GuiRunView::tail()
{
    if (m_steps.empty() || !std::holds_alternative<Coalesced>(m_steps.back()))
        m_steps.emplace_back(Coalesced{});
    return std::get<Coalesced>(m_steps.back());
}

GuiRunView::Coalesced &GuiRunView::coalesced(quint64 generation)
{
    // Rows of another batch generation start a new group, so a group's rows
    // and scrolling always belong to one batch.
    Coalesced *c = &tail();
    // A group with no rows or scroll yet just takes the new generation, since its status and
    // lights belong to no batch.
    if (c->generation != generation && (!c->rows.empty() || c->scroll)) {
        m_steps.emplace_back(Coalesced{});
        c = &std::get<Coalesced>(m_steps.back());
    }
    c->generation = generation;
    return *c;
}

void GuiRunView::setStatusText(const QString &text)
{
    {
        std::lock_guard lock(m_mutex);
        tail().status = text;
    }
    schedule();
}

void GuiRunView::setPhaseLights(const PhaseLights &lights)
{
    {
        std::lock_guard lock(m_mutex);
        tail().lights = lights;
    }
    schedule();
}

void GuiRunView::setRowOutcome(quint64 batchGeneration, int row, const QString &text)
{
    {
        std::lock_guard lock(m_mutex);
        coalesced(batchGeneration).rows.emplace_back(row, text);
    }
    schedule();
}

void GuiRunView::scrollFileList(quint64 batchGeneration, int rows)
{
    {
        std::lock_guard lock(m_mutex);
        coalesced(batchGeneration).scroll += rows;
    }
    schedule();
}

void GuiRunView::push(std::function<void(RunViewSink &)> step)
{
    {
        std::lock_guard lock(m_mutex);
        m_steps.emplace_back(std::move(step));
    }
    schedule();
}

void GuiRunView::setControlEnabled(RunControl control, bool enabled)
{
    push([control, enabled](RunViewSink &s) { s.applyControlEnabled(control, enabled); });
}

void GuiRunView::setUndoLog(std::shared_ptr<const UndoLog> log)
{
    push([log = std::move(log)](RunViewSink &s) { s.applyUndoLog(log); });
}

void GuiRunView::undoFinished(quint64 batchGeneration)
{
    push([batchGeneration](RunViewSink &s) { s.applyUndoFinished(batchGeneration); });
}

void GuiRunView::quitApplication()
{
    push([](RunViewSink &s) { s.applyQuit(); });
}

void GuiRunView::runEnded()
{
    push([](RunViewSink &s) { s.applyRunEnded(); });
}

void GuiRunView::schedule()
{
    {
        std::lock_guard lock(m_mutex);
        // A flush is already queued: this report joins m_steps and goes out with it.
        if (m_flushPosted)
            return;
        m_flushPosted = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The first flush has no timer yet and goes at once. For example, 15 ms after the last
            // flush, the flush waits another 25 ms.
            const qint64 waited = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
            if (waited >= kFlushIntervalMs)
                flushNow();
            else
                QTimer::singleShot(int(kFlushIntervalMs - waited), this, [this] { flushNow(); });
        },
        Qt::QueuedConnection);
}

void GuiRunView::flushNow()
{
    std::vector<Step> steps;
    {
        std::lock_guard lock(m_mutex);
        // Swapping out under the lock lets the sink run without m_mutex held. Clearing
        // m_flushPosted here means reports arriving during the apply queue a fresh flush.
        steps.swap(m_steps);
        m_flushPosted = false;
    }
    // Measured from the flush's start, so the next flush comes no sooner than kFlushIntervalMs
    // after this one began.
    m_sinceFlush.start();
    // Each report is applied on its own: one that fails leaves the others and
    // the window as they are.
    for (Step &step : steps)
        EventGuard::runQuietly([&] { apply(step); });
}

void GuiRunView::apply(Step &step)
{
    // Within a group, rows go before scrolling, and the lights before the status text.
    if (auto *c = std::get_if<Coalesced>(&step)) {
        if (!c->rows.empty())
            m_sink.applyRowOutcomes(c->generation, c->rows);
        if (c->scroll)
            m_sink.applyScroll(c->generation, c->scroll);
        if (c->lights)
            m_sink.applyPhaseLights(*c->lights);
        if (c->status)
            m_sink.applyStatusText(*c->status);
    } else {
        std::get<std::function<void(RunViewSink &)>>(step)(m_sink);
    }
}

void GuiRunView::showMessage(const QString &text)
{
    m_relay.ask<bool>(std::function<void(QuestionRelay::Reply<bool>)>([this, text](QuestionRelay::Reply<bool> reply) {
                          // Flushing first puts every report made before the message on screen
                          // under the box. The run is released only when the box is closed.
                          flushNow();
                          m_sink.showMessageBox(text, [reply] { reply(true); });
                      }),
                      false);
}

StopAnswer GuiRunView::askContinue(const QString &text)
{
    return m_relay.ask<StopAnswer>(
        std::function<void(QuestionRelay::Reply<StopAnswer>)>([this, text](QuestionRelay::Reply<StopAnswer> reply) {
            // The run's thread stays blocked in ask until the window's box calls reply with the
            // user's answer.
            flushNow();
            m_sink.showStopQuestion(text, reply);
        }),
        StopAnswer::No);
}

ReplaceAnswer GuiRunView::askReplace(const ReplaceQuestion &question)
{
    return m_relay.ask<ReplaceAnswer>(std::function<void(QuestionRelay::Reply<ReplaceAnswer>)>(
                                          [this, question](QuestionRelay::Reply<ReplaceAnswer> reply) {
                                              flushNow();
                                              m_sink.showReplaceQuestion(question, reply);
                                          }),
                                      ReplaceAnswer::Cancel);
}
