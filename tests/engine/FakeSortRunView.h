#pragma once

#include "engine/SortRunView.h"
#include "engine/UndoThreadClass.h"
#include "rules/RuleTable.h"
#include "engine/UndoLog.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// An active rule for one extension that moves (or copies) files into target,
// with no keywords, date condition or date subfolder.
inline Rule activeRule(const QString &xt, const QString &target, bool copy = false)
{
    Rule r;
    r.Status = true;
    r.XT = xt;
    r.TargetPath = target;
    r.CopyStatus = copy;
    r.AutoDateMenu = QStringLiteral("0");
    r.ConditionMenu = QStringLiteral("0");
    return r;
}

// The program's side of a run without a window: records what a run reports
// and answers its questions from a script.
class FakeSortRunView : public SortRunView
{
public:
    // Phases as three letters for reading, ruling, writing: A going, . not.
    static QString code(const RunPhases &p)
    {
        auto c = [](bool going) { return going ? QLatin1Char('A') : QLatin1Char('.'); };
        return QString(c(p.reading)) + c(p.ruling) + c(p.writing);
    }

    void runStarted() override
    {
        std::lock_guard lock(mutex);
        calls << QStringLiteral("started");
    }
    void setStatusText(const QString &text) override
    {
        std::lock_guard lock(mutex);
        statuses << text;
        calls << QStringLiteral("status ") + text;
    }
    void setPhases(const RunPhases &p) override
    {
        std::lock_guard lock(mutex);
        lights << code(p);
        calls << QStringLiteral("lights ") + code(p);
    }
    void setRowOutcome(quint64 generation, int row, const RowOutcome &outcome) override
    {
        {
            std::lock_guard lock(mutex);
            generations.push_back(generation);
            ++outcomes;
            rows[row] = outcome.text;
            rowPaths[row] = outcome.paths;
            calls << QStringLiteral("row %1 %2").arg(row).arg(outcome.text);
        }
        if (afterRow)
            afterRow(row);
    }
    void runEnded(const RunSummary &summary) override
    {
        std::lock_guard lock(mutex);
        ended = summary;
        if (!summary.undo)
            undoLog = summary.undoLog;
        quit = summary.quit;
        calls << QStringLiteral("ended%1%2").arg(summary.undo ? QStringLiteral(" undo %1").arg(summary.batchGeneration)
                                                             : QString(),
                                                summary.quit ? QStringLiteral(" quit") : QString());
    }
    void showMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        messages << text;
        calls << QStringLiteral("message ") + text;
    }
    StopAnswer askContinue(const QString &text) override
    {
        std::lock_guard lock(mutex);
        stopQuestions << text;
        calls << QStringLiteral("ask continue");
        if (stopAnswers.empty())
            return StopAnswer::No;
        const StopAnswer a = stopAnswers.front();
        stopAnswers.pop_front();
        return a;
    }
    ReplaceAnswer askReplace(const ReplaceQuestion &q) override
    {
        if (beforeReplaceAnswer)
            beforeReplaceAnswer(q);
        std::lock_guard lock(mutex);
        replaceQuestions.push_back(q);
        calls << QStringLiteral("ask replace");
        if (replaceAnswers.empty())
            return ReplaceAnswer::Cancel;
        const ReplaceAnswer a = replaceAnswers.front();
        replaceAnswers.pop_front();
        return a;
    }

    std::mutex mutex;
    QStringList statuses;
    QStringList lights;
    QStringList messages;
    QStringList stopQuestions;
    QStringList calls; // everything reported and asked, in order
    std::vector<ReplaceQuestion> replaceQuestions;
    std::vector<quint64> generations;
    std::map<int, QString> rows;
    std::map<int, TextSpans> rowPaths; // where each row's text names a path
    // The parts of row `row`'s text marked as paths.
    QStringList pathsNamed(int row)
    {
        std::lock_guard lock(mutex);
        QStringList named;
        for (const TextSpan &span : rowPaths[row])
            named << rows[row].mid(span.start, span.length);
        return named;
    }
    int outcomes = 0; // row outcomes reported, also several of one row
    std::optional<RunSummary> ended;
    std::shared_ptr<const UndoLog> undoLog;
    bool quit = false;

    std::deque<ReplaceAnswer> replaceAnswers;
    std::deque<StopAnswer> stopAnswers;
    std::function<void(int row)> afterRow;
    std::function<void(const ReplaceQuestion &)> beforeReplaceAnswer;
};
