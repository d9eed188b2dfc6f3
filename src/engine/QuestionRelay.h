#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Carries a run's questions to the GUI thread and the answers back. The run's
// thread waits for the answer; the GUI thread shows the question when its
// event loop comes to it, so the rest of the program goes on meanwhile.
//
// close() (on quit) gives every waiting question, and every later one, its
// closed answer at once (Cancel, No); a question not yet shown is then never
// shown.
class QuestionRelay
{
public:
    // `gui` lives on the GUI thread; questions run in its thread.
    explicit QuestionRelay(QObject *gui) : m_gui(gui), m_shared(std::make_shared<Shared>()) {}

    template <typename T>
    T ask(std::function<T()> question, T closedAnswer);

    void close()
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->closed = true;
        }
        m_shared->answered.notify_all();
    }

    bool isClosed() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->closed;
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable answered;
        bool closed = false;
    };

    QPointer<QObject> m_gui;
    std::shared_ptr<Shared> m_shared;
};

template <typename T>
T QuestionRelay::ask(std::function<T()> question, T closedAnswer)
{
    if (!m_gui || isClosed())
        return closedAnswer;
    if (QThread::currentThread() == m_gui->thread())
        return question();

    auto answer = std::make_shared<std::optional<T>>();
    std::shared_ptr<Shared> shared = m_shared;
    const bool posted = QMetaObject::invokeMethod(
        m_gui.data(),
        [shared, answer, question = std::move(question), closedAnswer] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->closed)
                    return;
            }
            // A question that fails is answered as if the program were quitting.
            T given = closedAnswer;
            try {
                given = question();
            } catch (...) {
            }
            {
                std::lock_guard lock(shared->mutex);
                *answer = given;
            }
            shared->answered.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return closedAnswer;

    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->has_value() || shared->closed; });
    return answer->has_value() ? **answer : closedAnswer;
}
