/*
 * Carries reports from any thread to the object's own thread in batches. post and postLatest
 * append to a mutex-guarded queue of steps, and consecutive postLatest calls share one key-ordered
 * map, so a later report of a key overwrites the earlier one. schedule queues at most one flush at
 * a time and delays it so flushes stay kFlushIntervalMs apart. flushNow takes the whole queue and
 * runs each report guarded, while questions go through put, which answers with the closed answer
 * when no window is set.
 */
#include "controllers/RunRelay.h"

#include "platform/EventGuard.h"

#include <QTimer>

void RunRelay::post(std::function<void()> report)
{
    {
        std::lock_guard lock(m_mutex);
        m_steps.emplace_back(std::move(report));
    }
    schedule();
}

void RunRelay::postLatest(int key, std::function<void()> report)
{
    {
        std::lock_guard lock(m_mutex);
        // A map is opened only when the queue is empty or ends in an ordered report: post(A),
        // postLatest(1,x), postLatest(1,y), post(B) leaves A, {1: y}, B.
        if (m_steps.empty() || !std::holds_alternative<States>(m_steps.back()))
            m_steps.emplace_back(States{});
        std::get<States>(m_steps.back())[key] = std::move(report);
    }
    schedule();
}

void RunRelay::schedule()
{
    {
        std::lock_guard lock(m_mutex);
        // Until flushNow clears this flag, later posts only add to the queue without queueing
        // another flush.
        if (m_flushPosted)
            return;
        m_flushPosted = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The timer is invalid before the first flush, which therefore runs at once; 15 ms
            // after a flush, the next one waits 25 ms more.
            const qint64 waited = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
            if (waited >= kFlushIntervalMs)
                flushNow();
            else
                QTimer::singleShot(int(kFlushIntervalMs - waited), this, [this] { flushNow(); });
        },
        Qt::QueuedConnection);
}

void RunRelay::flushNow()
{
    std::vector<Step> steps;
    {
        std::lock_guard lock(m_mutex);
        // Reports run with the mutex released and the flag already cleared, so a report that posts
        // again lands in a fresh batch and schedules its own flush.
        steps.swap(m_steps);
        m_flushPosted = false;
    }
    m_sinceFlush.start();
    // Each report is applied on its own: one that fails leaves the others
    // and the program as they are.
    for (Step &step : steps) {
        if (auto *states = std::get_if<States>(&step)) {
            for (auto &[key, report] : *states)
                EventGuard::runQuietly(report);
        } else {
            EventGuard::runQuietly(std::get<std::function<void()>>(step));
        }
    }
}

template <typename T, typename Show>
T RunRelay::put(RunQuestions *const &questions, T closedAnswer, Show show)
{
    // questions is captured by reference, so the window pointer is read when the question reaches
    // the GUI thread, not when it is asked.
    return ask<T>(std::function<void(QuestionRelay::Reply<T>)>(
                      [&questions, closedAnswer, show](QuestionRelay::Reply<T> reply) {
                          // No window to ask: answered as if the program were quitting.
                          if (!questions)
                              return reply(closedAnswer);
                          show(*questions, std::move(reply));
                      }),
                  closedAnswer);
}

void RunRelay::showMessage(RunQuestions *const &questions, const QString &text)
{
    put<bool>(questions, true, [text](RunQuestions &q, QuestionRelay::Reply<bool> reply) {
        q.showMessageBox(text, [reply] { reply(true); });
    });
}

StopAnswer RunRelay::askContinue(RunQuestions *const &questions, const QString &text)
{
    return put<StopAnswer>(questions, StopAnswer::No, [text](RunQuestions &q, QuestionRelay::Reply<StopAnswer> reply) {
        q.showStopQuestion(text, std::move(reply));
    });
}

ReplaceAnswer RunRelay::askReplace(RunQuestions *const &questions, const ReplaceQuestion &question)
{
    return put<ReplaceAnswer>(questions, ReplaceAnswer::Cancel,
                              [question](RunQuestions &q, QuestionRelay::Reply<ReplaceAnswer> reply) {
                                  q.showReplaceQuestion(question, std::move(reply));
                              });
}
