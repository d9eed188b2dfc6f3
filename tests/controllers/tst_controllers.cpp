// The batch, run and slot controllers without a window: real runs on
// temporary folders report through the relay to the owners, and a scripted
// stand-in answers the questions the window's boxes would put.
#include "FakeSortRunView.h"
#include "SlotControllerTestAccess.h"
#include "TestEnv.h"
#include "controllers/BatchController.h"
#include "controllers/RunController.h"
#include "controllers/RunRelay.h"
#include "controllers/SettingsController.h"
#include "controllers/SlotController.h"
#include "engine/RunThread.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/Messages.h"
#include "settings/SettingsFiles.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// The window's question boxes: each question stays open until the test
// answers it, as a box does until the user clicks.
struct ScriptedQuestions : RunQuestions
{
    QStringList asked;
    std::vector<std::function<void(ReplaceAnswer)>> openReplace;
    std::vector<std::function<void()>> openMessages;
    int closedByQuit = 0;

    void showMessageBox(const QString &text, std::function<void()> closed) override
    {
        asked << "message " + text;
        openMessages.push_back(std::move(closed));
    }
    void showStopQuestion(const QString &, std::function<void(StopAnswer)> answered) override
    {
        asked << "stop?";
        answered(StopAnswer::No);
    }
    void showReplaceQuestion(const ReplaceQuestion &q, std::function<void(ReplaceAnswer)> answered) override
    {
        asked << "replace " + q.message;
        openReplace.push_back(std::move(answered));
    }
    void closeOpenQuestions() override
    {
        ++closedByQuit;
        for (auto &reply : openReplace)
            reply(ReplaceAnswer::Cancel);
        openReplace.clear();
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
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
    QTest::qWait(3 * RunRelay::kFlushIntervalMs);
}

BatchEntries entriesIn(const QString &folder, const QStringList &names)
{
    BatchEntries entries;
    for (const QString &n : names)
        entries.push_back(entryForItem(folder + n));
    return entries;
}

// The three owners of a batch sort, with a rule that moves .txt files into
// Target, and a drop folder.
struct Owners
{
    TestEnv env;
    QString settingsFolder = env.makeSettingsFolder();
    QString drop = env.makeHomeFolder("Drop");
    QString target = env.makeHomeFolder("Target");
    MainSettings settings;
    RuleStore rules;
    ScriptedQuestions questions; // outlives the owners, which close its boxes on quit
    BatchController batch{settings};
    RunController runs{batch, settings, rules};

    Owners()
    {
        auto table = std::make_shared<RuleTable>();
        table->rules.push_back(activeRule("txt", target));
        rules.publish(table);
        runs.setQuestions(&questions);
    }
    ~Owners() { runs.stopForQuit(); }

    void list(const QStringList &names)
    {
        for (const QString &n : names)
            TestEnv::writeFile(drop + n, n.toUtf8());
        batch.listBatch(entriesIn(drop, names), IntakeSource::Drop);
    }
    QStringList outcomes() const
    {
        QStringList out;
        for (int r = 0; r < batch.rowCount(); ++r)
            out << batch.row(r).outcome.text;
        return out;
    }
};

} // namespace

class TstControllers : public QObject
{
    Q_OBJECT

private slots:
    void relayKeepsTheLatestStateAndTheOrder();
    void relayPutsQuestionsAfterTheReportsOnTheGuiThread();
    void closedRelayAnswersAtOnce();
    void sortAndUndoReachTheOwners();
    void sortStartsOnlyWhenABatchWaits_data();
    void sortStartsOnlyWhenABatchWaits();
    void undoStartsOnlyWhenASortCanBeTakenBack_data();
    void undoStartsOnlyWhenASortCanBeTakenBack();
    void sortOfAReplacedBatchLeavesTheNewBatchWaiting();
    void rowsLeaveOnlyAWaitingBatch();
    void quitAnswersTheOpenQuestion();
    void slotsDueAtOnceWhileSlotOneWaitsOnAQuestion();
    void quitWritesPendingLogText();
    void refusedIntakeThreadIsToldOnceAndIntakeGoesOn();
};

void TstControllers::relayKeepsTheLatestStateAndTheOrder()
{
    RunRelay relay;
    QStringList applied;
    int states = 0;
    onWorker([&] {
        for (int i = 0; i < 20000; ++i) {
            relay.postLatest(1, [&, i] {
                ++states;
                applied << QStringLiteral("status %1").arg(i);
            });
            relay.postLatest(0, [&] { applied << "rows"; });
        }
        relay.post([&] { applied << "ended"; });
        relay.postLatest(1, [&] { applied << "after the end"; });
    });
    QVERIFY2(states < 2000, qPrintable(QString::number(states)));
    // States of one stretch apply in the order of their keys, the ordered
    // report after them, and a state after it after it.
    QCOMPARE(applied.mid(applied.size() - 4),
             QStringList({"rows", "status 19999", "ended", "after the end"}));
}

void TstControllers::relayPutsQuestionsAfterTheReportsOnTheGuiThread()
{
    // The box answers a little later, as one does once the user has clicked.
    struct LateAnswer : ScriptedQuestions
    {
        QThread *askedOn = nullptr;
        void showReplaceQuestion(const ReplaceQuestion &q, std::function<void(ReplaceAnswer)> answered) override
        {
            asked << "replace " + q.message;
            askedOn = QThread::currentThread();
            QTimer::singleShot(20, [answered] { answered(ReplaceAnswer::ReplaceAll); });
        }
    } questions;
    RunRelay relay;
    RunQuestions *put = &questions;
    ReplaceAnswer answer = ReplaceAnswer::Cancel;
    onWorker([&] {
        relay.post([&] { questions.asked << "row"; });
        ReplaceQuestion q;
        q.message = QStringLiteral("q");
        answer = relay.askReplace(put, q);
    });
    QCOMPARE(answer, ReplaceAnswer::ReplaceAll);
    QCOMPARE(questions.askedOn, QThread::currentThread());
    QCOMPARE(questions.asked, QStringList({"row", "replace q"}));
}

void TstControllers::closedRelayAnswersAtOnce()
{
    RunRelay relay;
    ScriptedQuestions questions;
    RunQuestions *put = &questions;
    relay.close();
    StopAnswer stop = StopAnswer::Yes;
    ReplaceAnswer replace = ReplaceAnswer::Yes;
    onWorker([&] {
        stop = relay.askContinue(put, QStringLiteral("?"));
        replace = relay.askReplace(put, ReplaceQuestion{});
        relay.showMessage(put, QStringLiteral("never shown"));
    });
    QCOMPARE(stop, StopAnswer::No);
    QCOMPARE(replace, ReplaceAnswer::Cancel);
    QVERIFY(questions.asked.isEmpty());
}

void TstControllers::sortAndUndoReachTheOwners()
{
    Owners o;
    o.list({"a.txt", "b.doc"});
    QVERIFY(o.batch.canSort() && !o.batch.canUndo());
    QSignalSpy began(&o.runs, &RunController::runBegan);
    QSignalSpy finished(&o.runs, &RunController::runFinished);
    QSignalSpy outcomes(&o.batch, &BatchController::outcomesChanged);

    QVERIFY(o.runs.startSort());
    QVERIFY(o.runs.sorting() && o.runs.busy());
    QVERIFY(!o.runs.startSort()); // one run at a time
    QVERIFY(!o.batch.canUndo());
    QVERIFY(finished.wait(5000));
    QCOMPARE(began.count(), 1);
    QVERIFY(!o.runs.busy());
    QCOMPARE(o.outcomes(), QStringList({"Target", "No Rule found for this file."}));
    int rowsTold = 0;
    for (const QList<QVariant> &change : outcomes)
        rowsTold += change.at(2).toInt();
    QCOMPARE(rowsTold, 2);
    QCOMPARE(o.runs.statusText(), QStringLiteral("R e a d y"));
    QCOMPARE(o.runs.phases(), RunPhases{});
    // Sorted: nothing waits, and the sort can be taken back.
    QVERIFY(!o.batch.canSort());
    QVERIFY(o.batch.canUndo() && o.batch.statusUndo());
    QCOMPARE(o.batch.UndoListe()->size(), 2);
    QVERIFY(QFile::exists(o.target + "a.txt"));

    QVERIFY(o.runs.startUndo());
    QVERIFY(!o.runs.sorting());
    QVERIFY(finished.wait(5000));
    QVERIFY(QFile::exists(o.drop + "a.txt"));
    QCOMPARE(o.outcomes().at(0), QStringLiteral("The file has been moved back."));
    // The undone rows stay listed with nothing left to sort or undo.
    QCOMPARE(o.batch.rowCount(), 2);
    QCOMPARE(o.batch.anzahlDatei(), 0);
    QVERIFY(!o.batch.canSort() && !o.batch.canUndo());
    QVERIFY(o.batch.UndoListe()->isEmpty());
}

void TstControllers::sortStartsOnlyWhenABatchWaits_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("nothing listed") << "empty";
    QTest::newRow("the batch was emptied") << "cleared";
    QTest::newRow("the batch is sorted") << "sorted";
    QTest::newRow("the sort was undone") << "undone";
}

// Sort asked for by anyone (a key, the start timer, a question answered
// late) when no batch waits: the run controller starts nothing, and what
// the last sort left (its undo log, the files) stays as it is.
void TstControllers::sortStartsOnlyWhenABatchWaits()
{
    QFETCH(QString, state);
    Owners o;
    QSignalSpy finished(&o.runs, &RunController::runFinished);
    if (state != "empty")
        o.list({"a.txt", "b.doc"});
    if (state == "cleared")
        QVERIFY(o.batch.clearBatch());
    if (state == "sorted" || state == "undone") {
        QVERIFY(o.runs.startSort());
        QVERIFY(finished.wait(5000));
    }
    if (state == "undone") {
        QVERIFY(o.runs.startUndo());
        QVERIFY(finished.wait(5000));
    }
    QVERIFY(!o.batch.canSort());
    const std::shared_ptr<const UndoLog> log = o.batch.UndoListe();
    const bool couldUndo = o.batch.canUndo();
    const QStringList outcomes = o.outcomes();
    QSignalSpy began(&o.runs, &RunController::runBegan);

    QVERIFY(!o.runs.startSort());
    QVERIFY(!o.runs.busy() && !o.runs.sorting());
    QTest::qWait(3 * RunRelay::kFlushIntervalMs);
    QCOMPARE(began.count(), 0);
    QCOMPARE(o.batch.UndoListe(), log);
    QCOMPARE(o.batch.canUndo(), couldUndo);
    QCOMPARE(o.outcomes(), outcomes);
    QCOMPARE(QFile::exists(o.target + "a.txt"), state == "sorted");
}

void TstControllers::undoStartsOnlyWhenASortCanBeTakenBack_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("nothing listed") << "empty";
    QTest::newRow("listed, not sorted") << "listed";
    QTest::newRow("the sort was undone") << "undone";
}

// Undo asked for by anyone when there is no sort to take back: the run
// controller starts nothing and the rows and files stay as they are.
void TstControllers::undoStartsOnlyWhenASortCanBeTakenBack()
{
    QFETCH(QString, state);
    Owners o;
    QSignalSpy finished(&o.runs, &RunController::runFinished);
    if (state != "empty")
        o.list({"a.txt", "b.doc"});
    if (state == "undone") {
        QVERIFY(o.runs.startSort());
        QVERIFY(finished.wait(5000));
        QVERIFY(o.runs.startUndo());
        QVERIFY(finished.wait(5000));
    }
    QVERIFY(!o.batch.canUndo());
    const bool couldSort = o.batch.canSort();
    const QStringList outcomes = o.outcomes();
    QSignalSpy began(&o.runs, &RunController::runBegan);

    QVERIFY(!o.runs.startUndo());
    QVERIFY(!o.runs.busy());
    QTest::qWait(3 * RunRelay::kFlushIntervalMs);
    QCOMPARE(began.count(), 0);
    QCOMPARE(o.batch.canSort(), couldSort);
    QCOMPARE(o.outcomes(), outcomes);
    QCOMPARE(QFile::exists(o.drop + "a.txt"), state != "empty");
}

void TstControllers::sortOfAReplacedBatchLeavesTheNewBatchWaiting()
{
    Owners o;
    TestEnv::writeFile(o.target + "a.txt", "old");
    o.list({"a.txt"});
    QSignalSpy finished(&o.runs, &RunController::runFinished);
    QVERIFY(o.runs.startSort());
    QTRY_COMPARE(int(o.questions.openReplace.size()), 1);

    // A drop lists a new batch while the sort waits for its answer.
    o.list({"c.txt", "d.txt"});
    o.questions.openReplace.front()(ReplaceAnswer::Cancel);
    o.questions.openReplace.clear();
    QVERIFY(finished.wait(5000));

    QCOMPARE(o.outcomes(), QStringList({"", ""})); // the old batch's rows are not the new one's
    QVERIFY(o.batch.canSort());
    QVERIFY(!o.batch.canUndo());
    QVERIFY(o.batch.UndoListe()->isEmpty());
    QCOMPARE(o.batch.anzahlDatei(), 2);
}

void TstControllers::rowsLeaveOnlyAWaitingBatch()
{
    // A window's remove question can be answered after the batch was sorted
    // (the start timer's Sort runs meanwhile): row i and undo entry i must
    // go on describing the same file, so the owner keeps every row.
    Owners o;
    o.list({"a.txt", "b.doc", "c.txt"});
    QSignalSpy finished(&o.runs, &RunController::runFinished);
    QSignalSpy removed(&o.batch, &BatchController::rowsRemoved);
    QVERIFY(o.runs.startSort());
    QVERIFY(!o.batch.canRemoveRows());
    QVERIFY(!o.batch.removeRows({0})); // the sort works on the batch
    QVERIFY(finished.wait(5000));
    QCOMPARE(o.outcomes(), QStringList({"Target", "No Rule found for this file.", "Target"}));
    QVERIFY(!o.batch.removeRows({0})); // sorted
    QVERIFY(!o.batch.clearBatch());
    QCOMPARE(removed.count(), 0);
    QCOMPARE(o.batch.rowCount(), 3);
    QCOMPARE(o.batch.row(0).entry.name, QStringLiteral("a.txt"));
    QVERIFY(o.batch.canUndo());

    // The undo takes back the files its rows name, and says so on their rows.
    QVERIFY(o.runs.startUndo());
    QVERIFY(finished.wait(5000));
    for (const char *name : {"a.txt", "c.txt"}) {
        QVERIFY2(QFile::exists(o.drop + name) && !QFile::exists(o.target + name), name);
        QCOMPARE(TestEnv::readFile(o.drop + name), QByteArray(name));
    }
    QVERIFY(QFile::exists(o.drop + "b.doc"));
    QCOMPARE(o.outcomes().at(0), QStringLiteral("The file has been moved back."));
    QCOMPARE(o.outcomes().at(2), QStringLiteral("The file has been moved back."));
    QVERIFY(o.outcomes().at(1) != QStringLiteral("The file has been moved back."));

    // Nor while an intake replaces the batch; a batch that waits with
    // nothing working on it gives its rows up.
    o.list({"d.txt", "e.txt"});
    QVERIFY(o.batch.canRemoveRows());
    QSignalSpy intake(&o.batch, &BatchController::intakeFinished);
    TestEnv::writeFile(o.drop + "f.txt", "f");
    TestEnv::writeFile(o.drop + "g.txt", "g");
    o.batch.takeItems({o.drop + "f.txt", o.drop + "g.txt"}, IntakeSource::Drop);
    QVERIFY(!o.batch.removeRows({0}));
    QVERIFY(!o.batch.clearBatch());
    QCOMPARE(o.batch.rowCount(), 2);
    QVERIFY(intake.wait(5000));
    QCOMPARE(o.batch.rowCount(), 2);
    QCOMPARE(o.batch.row(0).entry.name, QStringLiteral("f.txt"));
    QVERIFY(o.batch.canRemoveRows());
    QVERIFY(o.batch.removeRows({0}));
    QCOMPARE(o.batch.rowCount(), 1);
    QCOMPARE(o.batch.anzahlDatei(), 1);
    QVERIFY(o.batch.clearBatch());
    QCOMPARE(o.batch.rowCount(), 0);
    QVERIFY(!o.batch.clearBatch()); // nothing waits any more
}

void TstControllers::quitAnswersTheOpenQuestion()
{
    Owners o;
    TestEnv::writeFile(o.target + "a.txt", "old");
    o.list({"a.txt", "b.txt"});
    QVERIFY(o.runs.startSort());
    QTRY_COMPARE(int(o.questions.openReplace.size()), 1);
    o.runs.stopForQuit();
    QCOMPARE(o.questions.closedByQuit, 1);
    QVERIFY(!o.runs.SortThread().isRunning());
    QVERIFY(!o.runs.startSort()); // nothing starts once the quit has begun
    QCOMPARE(TestEnv::readFile(o.target + "a.txt"), QByteArray("old"));
    QVERIFY(QFile::exists(o.drop + "b.txt")); // the run stopped before the next file
}

namespace {

// Both watch slots with their folders, a rule that moves .jpg files into
// Pictures, and a clock that stands still.
struct Slots
{
    TestEnv env;
    QString settingsFolder = env.makeSettingsFolder();
    QDateTime now{QDate(2011, 3, 7), QTime(10, 0)};
    Clock::Scope clock{[this] { return now; }};
    QString watched1 = env.makeHomeFolder("Watched1");
    QString watched2 = env.makeHomeFolder("Watched2");
    QString pictures = env.makeHomeFolder("Pictures");
    RuleStore rules;
    SettingsController settings{rules};
    ScriptedQuestions questions;
    SlotController controller{settings, rules};

    Slots()
    {
        auto table = std::make_shared<RuleTable>();
        table->rules.push_back(activeRule("jpg", pictures));
        rules.publish(table);
        MainSettings both;
        both.AutoSort1Status = both.AutoSort2Status = true;
        both.AS1Path = watched1;
        both.AS2Path = watched2;
        both.AS1MenuIDX = both.AS2MenuIDX = 1;
        settings.replace(both);
        controller.setQuestions(&questions);
        controller.arm();
    }
    ~Slots() { controller.stopForQuit(); }

    // Slot 1 meets a file that already stands in Pictures: its run waits on
    // the replace question.
    void slotOneWaitsOnAQuestion()
    {
        TestEnv::writeFile(watched1 + "a.jpg", "new a");
        TestEnv::writeFile(pictures + "a.jpg", "old a");
        SlotControllerTestAccess::nextSortTime(controller, 1) = now.addSecs(-1);
        SlotControllerTestAccess::nextSortTime(controller, 2) = now.addSecs(3600);
        controller.tick();
        QTRY_COMPARE(int(questions.openReplace.size()), 1);
        QVERIFY(controller.AS1Thread().isRunning());
    }
    QString logText(int slot) const
    {
        return QString::fromUtf8(
            TestEnv::readFile(AutoSortLog(slot).folderPath() + AutoSortLog::fileName(now.date())));
    }
};

} // namespace

void TstControllers::slotsDueAtOnceWhileSlotOneWaitsOnAQuestion()
{
    Slots s;
    s.slotOneWaitsOnAQuestion();
    QVERIFY(s.questions.asked.front().startsWith("replace Auto Sort 1 Message:  The file ''a.jpg''"));

    // Both are due now. Slot 1's run still waits: it is not started again and
    // keeps its time, and the tick goes no further than it, so slot 2 waits.
    TestEnv::writeFile(s.watched2 + "b.jpg", "b");
    SlotControllerTestAccess::nextSortTime(s.controller, 1) = s.now.addSecs(-1);
    SlotControllerTestAccess::nextSortTime(s.controller, 2) = s.now.addSecs(-1);
    s.controller.tick();
    QCOMPARE(*s.controller.nextSortTime(1), s.now.addSecs(-1));
    QCOMPARE(*s.controller.nextSortTime(2), s.now.addSecs(-1));
    QVERIFY(!s.controller.AS2Thread().isRunning());
    QTest::qWait(100);
    QVERIFY(QFile::exists(s.watched2 + "b.jpg"));

    // Answered: slot 1's run ends; the next tick starts both.
    QSignalSpy writing(&s.controller, &SlotController::slotWritingEnded);
    s.questions.openReplace.front()(ReplaceAnswer::Cancel);
    s.questions.openReplace.clear();
    QTRY_VERIFY(!s.controller.AS1Thread().isRunning());
    QTRY_COMPARE(writing.count(), 1);
    QCOMPARE(writing.at(0).at(0).toInt(), 1);
    s.controller.tick();
    QVERIFY(*s.controller.nextSortTime(1) > s.now);
    QVERIFY(*s.controller.nextSortTime(2) > s.now);
    QTRY_VERIFY(!s.controller.AS2Thread().isRunning());
    QTRY_VERIFY(QFile::exists(s.pictures + "b.jpg"));
    QCOMPARE(TestEnv::readFile(s.pictures + "a.jpg"), QByteArray("old a"));
}

void TstControllers::quitWritesPendingLogText()
{
    Slots s;
    // 0.jpg is placed and logged; a.jpg waits on the question; c.jpg is
    // never reached.
    TestEnv::writeFile(s.watched1 + "0.jpg", "first");
    TestEnv::writeFile(s.watched1 + "c.jpg", "c");
    s.slotOneWaitsOnAQuestion();
    QVERIFY(QFile::exists(s.pictures + "0.jpg"));
    // The line reaches the file while the run still waits, without a closing
    // line: a kill now would not lose it.
    QTRY_VERIFY_WITH_TIMEOUT(s.logText(1).contains(s.watched1 + "0.jpg"), 3000);
    QVERIFY(!s.logText(1).contains("closed on"));
    QVERIFY(s.controller.log(1).LogFileText().isEmpty());

    s.controller.stopForQuit();
    QVERIFY(!s.controller.AS1Thread().isRunning());
    QVERIFY(QFile::exists(s.watched1 + "c.jpg"));
    const QString written = s.logText(1);
    QVERIFY2(written.contains(s.watched1 + "0.jpg") && written.endsWith(s.controller.log(1).closingLine(s.now)),
             qPrintable(written));
    QVERIFY(!written.contains("c.jpg"));
    QCOMPARE(written.count("Source path:"), 1);
    QCOMPARE(written.count("closed on"), 1);
    QVERIFY(s.controller.log(1).LogFileText().isEmpty());
}

// The system gives no thread for an intake: the user is told once, however
// many intakes it refused at that moment, and the intake goes on taking the
// later drops and hand-overs, also those queued behind the refused one.
void TstControllers::refusedIntakeThreadIsToldOnceAndIntakeGoesOn()
{
    using FaultInjection::Op;
    TestEnv env;
    const QString drop = env.makeHomeFolder("Drop");
    for (const char *name : {"a.txt", "b.txt", "c.txt", "refused.txt"})
        TestEnv::writeFile(drop + name, name);
    MainSettings settings;
    settings.AddFilesStatus = true; // every intake joins the waiting batch
    BatchController batch{settings};
    QStringList told;
    Messages::setPresenter([&](const QString &text) { told << text; });
    struct Restore
    {
        ~Restore() { Messages::setPresenter({}); }
    } restore;
    const QString refusal = RunThread::failedStartText(QStringLiteral("Taking in the items"));
    QSignalSpy finished(&batch, &BatchController::intakeFinished);

    {
        FaultInjection::Scope noThreads([](Op op, const QString &) { return op == Op::StartThread; });
        batch.takeItems({drop + "a.txt"}, IntakeSource::Drop);
        batch.takeItems({drop + "b.txt"}, IntakeSource::AppIcon);
        QVERIFY(!batch.intakeBusy());
        QCOMPARE(finished.count(), 2);
    }
    QTRY_COMPARE(told, QStringList{refusal});
    QCOMPARE(batch.rowCount(), 0);

    batch.takeItems({drop + "a.txt"}, IntakeSource::Drop);
    QTRY_COMPARE(batch.rowCount(), 1);

    // Refused while another intake runs: the ones after it are still taken.
    {
        FaultInjection::Scope refuseOne(
            [&](Op op, const QString &path) { return op == Op::StartThread && path == drop + "refused.txt"; });
        batch.takeItems({drop + "b.txt"}, IntakeSource::Drop);
        batch.takeItems({drop + "refused.txt"}, IntakeSource::AppIcon);
        batch.takeItems({drop + "c.txt"}, IntakeSource::AppIcon);
        QTRY_VERIFY(!batch.intakeBusy());
    }
    QStringList names;
    for (int r = 0; r < batch.rowCount(); ++r)
        names << batch.row(r).entry.name;
    QCOMPARE(names, (QStringList{"a.txt", "b.txt", "c.txt"}));
    QTRY_COMPARE(told, (QStringList{refusal, refusal}));
}

QTEST_GUILESS_MAIN(TstControllers)
#include "tst_controllers.moc"
