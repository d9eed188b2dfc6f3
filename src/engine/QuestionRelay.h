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
// thread waits for the answer; on the GUI thread a question only puts its box
// up and hands over a reply function, which the box calls once the user has
// answered. Nothing on the GUI side waits, so the rest of the program goes on
// while the question is open.
//
// close() (on quit) gives every waiting question, and every later one, its
// closed answer at once (Cancel, No); a question not yet shown is then never
// shown, and a reply that comes later is dropped.
class QuestionRelay
{
public:
    template <typename T>
    using Reply = std::function<void(T)>;

    // `gui` lives on the GUI thread; questions run in its thread.
    explicit QuestionRelay(QObject *gui) : m_gui(gui), m_shared(std::make_shared<Shared>()) {}

    // Puts the question on the GUI thread and waits for its reply. The
    // question gets a reply function that may be called at any later time
    // (only the first call counts). A question that throws is answered with
    // the closed answer.
    //
    // Asked on the GUI thread itself, the question must reply before it
    // returns (nothing there can wait); otherwise the closed answer is given.
    template <typename T>
    T ask(std::function<void(Reply<T>)> question, T closedAnswer);

    // A question answered as soon as it is shown (tests, simple cases).
    template <typename T>
    T ask(std::function<T()> question, T closedAnswer)
    {
        return ask<T>(std::function<void(Reply<T>)>([question = std::move(question)](Reply<T> reply) {
                          reply(question());
                      }),
                      closedAnswer);
    }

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
T QuestionRelay::ask(std::function<void(Reply<T>)> question, T closedAnswer)
{
    if (!m_gui || isClosed())
        return closedAnswer;

    auto answer = std::make_shared<std::optional<T>>();
    std::shared_ptr<Shared> shared = m_shared;
    Reply<T> reply = [shared, answer](T given) {
        {
            std::lock_guard lock(shared->mutex);
            if (answer->has_value())
                return;
            *answer = given;
        }
        shared->answered.notify_all();
    };
    auto put = [shared, reply, question = std::move(question), closedAnswer] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed)
                return;
        }
        try {
            question(reply);
        } catch (...) {
            // A question that cannot be put is answered as if the program were quitting.
            reply(closedAnswer);
        }
    };

    if (QThread::currentThread() == m_gui->thread()) {
        put();
        std::lock_guard lock(shared->mutex);
        return answer->has_value() ? **answer : closedAnswer;
    }

    if (!QMetaObject::invokeMethod(m_gui.data(), std::move(put), Qt::QueuedConnection))
        return closedAnswer;

    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->has_value() || shared->closed; });
    return answer->has_value() ? **answer : closedAnswer;
}
