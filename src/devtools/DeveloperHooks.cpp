#include "devtools/DeveloperHooks.h"

#include "mainwindow/MainWin.h"
#include "preferences/PrefWin.h"
#include "startup/AboutPelmoria.h"
#include "app/App.h"
#include "startup/MessageWin.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>

namespace DeveloperHooks {

namespace {

QElapsedTimer &processClock()
{
    static QElapsedTimer t;
    return t;
}

// Signals once, right after the main window's content was first painted.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *watched, std::function<void()> done) : QObject(watched), m_done(std::move(done))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_done) {
            watched->removeEventFilter(this);
            auto done = std::move(m_done);
            m_done = nullptr;
            QTimer::singleShot(0, watched, done);
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

// What the screen shows of the window; under a window system without one
// (offscreen) the window's own rendering.
QPixmap shot(QWidget *w)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && w->screen())
        return w->screen()->grabWindow(w->winId());
    return w->grab();
}

void save(QWidget *w, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!shot(w).save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

// The preferences window's three pages, one after the other, then the quit.
void takePreferencesShots(QWidget *main, const QString &folder)
{
    PrefWin *prefs = PrefWin::showWindow(true);
    static const char *const names[] = {"prefs-rules.png", "prefs-options.png", "prefs-autosort.png"};
    auto shootPage = std::make_shared<std::function<void(int)>>();
    *shootPage = [main, prefs, folder, shootPage](int page) {
        prefs->TabMenu()->setCurrentPage(page);
        QTimer::singleShot(400, main, [main, prefs, folder, shootPage, page] {
            save(prefs, folder, QString::fromLatin1(names[page]));
            if (page < 2) {
                (*shootPage)(page + 1);
                return;
            }
            prefs->close();
            *shootPage = nullptr; // ends the cycle between the function and itself
            App::requestQuit();
        });
    };
    (*shootPage)(0);
}

void takeScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    MainWin *main = MainWin::instance();
    // Let the window system map and paint each window before it is grabbed.
    QTimer::singleShot(400, main, [main, folder] {
        save(main, folder, QStringLiteral("mainwindow.png"));
        AboutPelmoria *about = AboutPelmoria::showWindow();
        QTimer::singleShot(400, main, [main, about, folder] {
            save(about, folder, QStringLiteral("about.png"));
            about->close();
            MessageWin *msg = MessageWin::instance();
            msg->txtMessage1()->setText(QStringLiteral("The log folder of Auto Sort 1 is missing."));
            msg->txtMessage2()->setText(QStringLiteral("It is created again with the next log."));
            msg->txtMessage3()->setText(QString());
            msg->showNotice();
            QTimer::singleShot(400, main, [main, msg, folder] {
                save(msg, folder, QStringLiteral("message.png"));
                msg->ButtOk()->click();
                takePreferencesShots(main, folder);
            });
        });
    });
}

} // namespace

void markProcessStart() { processClock().start(); }

void installScreenshots(App &app, const QString &folder)
{
    QObject::connect(&app, &App::opened, &app, [folder] { takeScreenshots(folder); });
}

void installStartupProbe(App &app)
{
    QObject::connect(&app, &App::opened, &app, [] {
        MainWin *main = MainWin::instance();
        new FirstPaintWatcher(main->content(), [] {
            std::printf("shown_epoch_ms=%lld in_process_ms=%lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                        static_cast<long long>(processClock().elapsed()));
            std::fflush(stdout);
            App::requestQuit();
        });
    });
}

} // namespace DeveloperHooks
