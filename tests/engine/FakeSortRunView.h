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

// A main window for the runs without a window: records what a run shows and
// answers its questions from a script.
class FakeSortRunView : public UndoRunView
{
public:
    // Lights as three letters for BGRead, BGSort, BGWrite: A active, . idle.
    static QString code(const PhaseLights &l)
    {
        auto c = [](Light x) { return x == Light::Active ? QLatin1Char('A') : QLatin1Char('.'); };
        return QString(c(l.BGRead)) + c(l.BGSort) + c(l.BGWrite);
    }

    void setStatusText(const QString &text) override
    {
        std::lock_guard lock(mutex);
        statuses << text;
        calls << QStringLiteral("status ") + text;
    }
    void setPhaseLights(const PhaseLights &l) override
    {
        std::lock_guard lock(mutex);
        lights << code(l);
        calls << QStringLiteral("lights ") + code(l);
    }
    void setRowOutcome(quint64 generation, int row, const QString &text) override
    {
        {
            std::lock_guard lock(mutex);
            generations.push_back(generation);
            rows[row] = text;
            calls << QStringLiteral("row %1 %2").arg(row).arg(text);
        }
        if (afterRow)
            afterRow(row);
    }
    void scrollFileList(quint64, int by) override
    {
        std::lock_guard lock(mutex);
        scroll += by;
    }
    void setControlEnabled(RunControl control, bool enabled) override
    {
        std::lock_guard lock(mutex);
        controls[control] = enabled;
        calls << QStringLiteral("%1 %2").arg(controlName(control), enabled ? "on" : "off");
    }
    void setUndoLog(std::shared_ptr<const UndoLog> log) override
    {
        std::lock_guard lock(mutex);
        undoLog = std::move(log);
        calls << QStringLiteral("undo log");
    }
    void quitApplication() override
    {
        std::lock_guard lock(mutex);
        quit = true;
        calls << QStringLiteral("quit");
    }
    void undoFinished(quint64 generation) override
    {
        std::lock_guard lock(mutex);
        calls << QStringLiteral("undo finished %1").arg(generation);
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

    static QString controlName(RunControl c)
    {
        switch (c) {
        case RunControl::SortButton: return QStringLiteral("SortButton");
        case RunControl::UndoButton: return QStringLiteral("UndoButton");
        case RunControl::PrefButton: return QStringLiteral("PrefButton");
        case RunControl::EditUndo: return QStringLiteral("EditUndo");
        }
        return {};
    }

    std::mutex mutex;
    QStringList statuses;
    QStringList lights;
    QStringList messages;
    QStringList stopQuestions;
    QStringList calls; // everything shown and asked but the scrolling, in order
    std::vector<ReplaceQuestion> replaceQuestions;
    std::vector<quint64> generations;
    std::map<int, QString> rows;
    int scroll = 0;
    std::map<RunControl, bool> controls;
    std::shared_ptr<const UndoLog> undoLog;
    bool quit = false;

    std::deque<ReplaceAnswer> replaceAnswers;
    std::deque<StopAnswer> stopAnswers;
    std::function<void(int row)> afterRow;
    std::function<void(const ReplaceQuestion &)> beforeReplaceAnswer;
};
