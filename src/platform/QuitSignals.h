#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// The signals that end a desktop session's programs, taken as a quit: SIGTERM
// (logout, shutdown) and SIGHUP (the terminal that started the program closed).
// The handler itself only writes a byte into a pipe, which is all a signal
// handler may safely do; the quit is asked for from the event loop of the
// thread that made this object, where the reading end is watched.
//
// One object at a time. From the first one's making the two signals no longer
// end the process at once, to the end of the process: after the object's end
// a quit is under way, and they are passed over. A signal that is ignored
// when the first object is made (SIGHUP under `nohup`) stays ignored.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the pipe or the handlers could not be set up: the signals
    // then end the process as they always would.
    bool installed() const { return m_notifier != nullptr; }

private:
    void onSignal();

    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};
