#pragma once

#include "engine/QuestionRelay.h"
#include "engine/SortRunView.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

// Where the runs' questions and messages are put: a window's boxes. Each puts
// its box up (not modal, so the window goes on taking drops and commands)
// and returns; the box calls `answered` (`closed`) once, when the user has
// answered it or when closeOpenQuestions() closed it (then with Cancel / No).
// GUI thread only.
class RunQuestions
{
public:
    virtual ~RunQuestions() = default;
    virtual void showMessageBox(const QString &text, std::function<void()> closed) = 0;
    virtual void showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered) = 0;
    virtual void showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered) = 0;
    // On quit: close the questions and messages that are open.
    virtual void closeOpenQuestions() = 0;
};

// Carries what a run reports and asks from its thread to the GUI thread: the
// one road of every run (batch sort, undo, both watch slots). It knows no
// report by name: the owner of a run hands it what to do on the GUI thread.
//
// Reports are applied at most every few dozen milliseconds, in the order
// they came. A report posted as a state (postLatest) replaces the one of the
// same key that waits since the last ordered report, so a fast run costs a
// few repaints a second, not one per file. Questions wait on the run's
// thread until the GUI answers (the GUI thread itself never waits for them);
// everything reported before a question is applied before it is put.
// After close() (on quit) questions get their closed answer at once.
class RunRelay : public QObject
{
    Q_OBJECT

public:
    explicit RunRelay(QObject *parent = nullptr) : QObject(parent), m_questions(this) {}

    // A report applied in order with the others (any thread).
    void post(std::function<void()> report);
    // A state report: only the latest of each key counts between two ordered
    // reports; such states are applied in the order of their keys.
    void postLatest(int key, std::function<void()> report);

    // Puts the question on the GUI thread and waits for its reply (see
    // QuestionRelay::ask).
    template <typename T>
    T ask(std::function<void(QuestionRelay::Reply<T>)> question, T closedAnswer)
    {
        return m_questions.ask<T>(std::function<void(QuestionRelay::Reply<T>)>(
                                      [this, question = std::move(question)](QuestionRelay::Reply<T> reply) {
                                          flushNow();
                                          question(std::move(reply));
                                      }),
                                  closedAnswer);
    }
    // A question answered as soon as it is put.
    template <typename T>
    T ask(std::function<T()> question, T closedAnswer)
    {
        return ask<T>(std::function<void(QuestionRelay::Reply<T>)>(
                          [question = std::move(question)](QuestionRelay::Reply<T> reply) { reply(question()); }),
                      closedAnswer);
    }

    // The runs' questions, put to `questions` as it stands when the question
    // reaches the GUI thread (null: answered Cancel / No at once).
    void showMessage(RunQuestions *const &questions, const QString &text);
    StopAnswer askContinue(RunQuestions *const &questions, const QString &text);
    ReplaceAnswer askReplace(RunQuestions *const &questions, const ReplaceQuestion &question);

    // On quit: answer open and later questions at once.
    void close() { m_questions.close(); }
    // Applies everything reported so far (GUI thread).
    void flushNow();

    static constexpr int kFlushIntervalMs = 40;

private:
    template <typename T, typename Show>
    T put(RunQuestions *const &questions, T closedAnswer, Show show);

    using States = std::map<int, std::function<void()>>;
    using Step = std::variant<States, std::function<void()>>;
    void schedule();

    QuestionRelay m_questions;
    std::mutex m_mutex;
    std::vector<Step> m_steps;
    bool m_flushPosted = false;
    QElapsedTimer m_sinceFlush; // GUI thread only
};
