#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The pipe the handler writes into. Made once and kept for the life of the
// process: the handlers stay installed to the end, so the descriptor they
// write to must never be closed (and perhaps reused for a file) under them.
int g_pipe[2] = {-1, -1};
// The writing end, read by the handler alone.
volatile sig_atomic_t g_writeFd = -1;
bool g_taken = false; // an object watches the pipe

void onQuitSignal(int)
{
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a quit that has not been read: nothing lost.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void drain(int fd)
{
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit))
{
    if (g_taken)
        return; // one at a time
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        g_writeFd = g_pipe[1];
        struct sigaction action{};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls of the runs' threads go on as if nothing happened.
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals) {
            // A signal the starter chose to ignore stays ignored: `nohup`
            // sets SIGHUP so, and the program must outlive the terminal.
            struct sigaction before{};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
                continue;
            ::sigaction(sig, &action, nullptr);
        }
    }
    // A signal that came while nobody watched belonged to an earlier quit.
    drain(g_pipe[0]);
    g_taken = true;
    m_notifier = new QSocketNotifier(qintptr(g_pipe[0]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onSignal);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // The handlers stay: the process is on its way out, and a second SIGTERM
    // while it tears down must not end it "killed" after a clean quit. What
    // the handler writes from here on is never read.
    delete m_notifier;
    m_notifier = nullptr;
    g_taken = false;
}

void QuitSignals::onSignal()
{
    drain(g_pipe[0]);
    if (m_quit)
        m_quit();
}
