/*
 * Checks GuiRunView, which takes reports and questions from a worker thread and hands them to a
 * RunViewSink on the GUI thread. RecordingSink logs each call as a line of text, so a test can
 * compare order and content. onWorker drives the worker while this thread's event loop delivers
 * the view's flushes and the sink's answers. The tests cover a flood of reports coalesced without
 * losing rows or order, questions that wait behind queued reports, and a closed view that answers
 * without asking.
 */
#include "controllers/GuiRunView.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// Records each sink call as text; seenOn keeps the thread of the last status or replace call, so a
// test can tell where the view delivered them.
struct RecordingSink : RunViewSink
{
    QStringList calls;
    int rowBatches = 0;
    int rowsApplied = 0;
    QThread *seenOn = nullptr;
    ReplaceAnswer replaceAnswer = ReplaceAnswer::ReplaceAll;

    void applyStatusText(const QString &t) override { calls << "status " + t; seenOn = QThread::currentThread(); }
    void applyPhaseLights(const PhaseLights &) override { calls << "lights"; }
    void applyRowOutcomes(quint64 g, const std::vector<std::pair<int, QString>> &rows) override
    {
        ++rowBatches;
        rowsApplied += int(rows.size());
        // Logs the batch size, the generation and the last row's index: for example, row 0 of
        // generation 1 alone gives "rows 1 gen 1 last 0".
        calls << QStringLiteral("rows %1 gen %2 last %3").arg(rows.size()).arg(g).arg(rows.back().first);
    }
    void applyScroll(quint64, int rows) override { calls << QStringLiteral("scroll %1").arg(rows); }
    void applyControlEnabled(RunControl c, bool e) override
    {
        calls << QStringLiteral("control %1 %2").arg(int(c)).arg(e);
    }
    void applyUndoLog(std::shared_ptr<const UndoLog>) override { calls << "undo log"; }
    void applyUndoFinished(quint64 g) override { calls << QStringLiteral("undo finished %1").arg(g); }
    void applyQuit() override { calls << "quit"; }
    void applyRunEnded() override { calls << "run ended"; }
    void showMessageBox(const QString &t, std::function<void()> closed) override
    {
        calls << "message " + t;
        closed();
    }
    void showStopQuestion(const QString &, std::function<void(StopAnswer)> answered) override
    {
        calls << "stop?";
        answered(StopAnswer::Yes);
    }
    // The GUI answers later, as a box does once the user has clicked.
    void showReplaceQuestion(const ReplaceQuestion &, std::function<void(ReplaceAnswer)> answered) override
    {
        calls << "replace?";
        seenOn = QThread::currentThread();
        // The answer comes from a timer 20 ms later, so askReplace on the worker can only return
        // once this thread's event loop turns.
        QTimer::singleShot(20, [answered, a = replaceAnswer] { answered(a); });
    }
};

// Runs `work` on another thread while this thread's event loop turns.
void onWorker(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The worker may block on a question that only this thread answers, so events are pumped while
    // waiting; the loop gives up after 20 s.
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
    // Reports sent just before the worker ended may still wait for a flush; three flush intervals
    // let them reach the sink before the test checks.
    QTest::qWait(3 * GuiRunView::kFlushIntervalMs);
}

} // namespace

class TestRunView : public QObject
{
    Q_OBJECT

private slots:
    void fastRunIsCoalescedInOrder();
    void questionsAreAskedOnTheGuiThreadAfterTheReports();
    void closedViewAnswersAtOnce();
};

void TestRunView::fastRunIsCoalescedInOrder()
{
    RecordingSink sink;
    GuiRunView view(sink);
    onWorker([&] {
        for (int i = 0; i < 20000; ++i) {
            view.setStatusText(QStringLiteral("Sorting file %1 of 20000").arg(i + 1));
            view.setPhaseLights({Light::Active, Light::Idle, Light::Idle});
            view.setRowOutcome(5, i, QStringLiteral("Pictures"));
            view.scrollFileList(5, 1);
        }
        view.setControlEnabled(RunControl::SortButton, false);
        view.setUndoLog(nullptr);
        view.quitApplication();
    });
    QCOMPARE(sink.rowsApplied, 20000);
    // 20000 rows in under 2000 batches means more than ten rows per batch on average.
    QVERIFY2(sink.rowBatches < 2000, qPrintable(QString::number(sink.rowBatches)));
    // The end steps come after every row, and the last status is the last one sent.
    const int quit = int(sink.calls.indexOf("quit"));
    QCOMPARE(quit, int(sink.calls.size()) - 1);
    QCOMPARE(sink.calls.at(quit - 1), QStringLiteral("undo log"));
    // "control 0 0" is RunControl::SortButton, shown as int 0, set to false.
    QCOMPARE(sink.calls.at(quit - 2), QStringLiteral("control 0 0"));
    // Intermediate status texts may be dropped, but the last one sent must arrive.
    QCOMPARE(sink.calls.filter("status").last(), QStringLiteral("status Sorting file 20000 of 20000"));
    QCOMPARE(sink.seenOn, QThread::currentThread());
}

void TestRunView::questionsAreAskedOnTheGuiThreadAfterTheReports()
{
    RecordingSink sink;
    GuiRunView view(sink);
    ReplaceAnswer answer = ReplaceAnswer::Cancel;
    onWorker([&] {
        view.setRowOutcome(1, 0, QStringLiteral("Music"));
        answer = view.askReplace(ReplaceQuestion{});
    });
    QCOMPARE(answer, ReplaceAnswer::ReplaceAll);
    QCOMPARE(sink.seenOn, QThread::currentThread());
    // The row report queued before the question reaches the sink first, and the first argument of
    // setRowOutcome comes back as generation 1.
    QCOMPARE(sink.calls, QStringList({"rows 1 gen 1 last 0", "replace?"}));
}

void TestRunView::closedViewAnswersAtOnce()
{
    RecordingSink sink;
    GuiRunView view(sink);
    view.close();
    StopAnswer stop = StopAnswer::Yes;
    ReplaceAnswer replace = ReplaceAnswer::Yes;
    onWorker([&] {
        stop = view.askContinue(QStringLiteral("?"));
        replace = view.askReplace(ReplaceQuestion{});
        view.showMessage(QStringLiteral("never shown"));
    });
    QCOMPARE(stop, StopAnswer::No);
    QCOMPARE(replace, ReplaceAnswer::Cancel);
    QVERIFY(!sink.calls.contains("stop?"));
    QVERIFY(!sink.calls.contains("message never shown"));
}

QTEST_MAIN(TestRunView)
#include "tst_runview.moc"
