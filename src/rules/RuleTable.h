#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

// One loaded rule. The fields carry the names of the rule table's columns;
// menu values stay decimal text and dates stay digit strings, converted where
// they are used.
struct Rule
{
    bool Status = false;      // switched on and the target folder exists
    QString XT;               // extension without its dot, or "ANY"
    QString TargetPath;       // absolute target folder path
    bool CopyStatus = false;  // true: copy, false: move
    QString AutoDateMenu;
    QString CurrentDateMenu;
    QString CurrentDatePrefix;
    QString CurrentDateSuffix;
    QString AutoDateSortMenu;
    QString AutoDatePrefix;
    QString AutoDateSuffix;
    QString KeyWordMain;
    QString KeyWordA1;
    QString KeyWordA2;
    QString KeyWordO1;
    QString KeyWordO2;
    QString ConditionMenu;
    QString DateC;
    QString DateCMenu;
    QString DateM;
    QString DateMMenu;
    QString DateCRange;
    QString DateMRange;
};

// The rule set in memory, in rule order. Built whole by RuleArrayAufbauen and
// never changed afterwards: runs keep the snapshot they started with.
struct RuleTable
{
    std::vector<Rule> rules;
    // Names of the rule files left out because they are damaged (neither of
    // the current nor of the old format), in rule order.
    QStringList damagedFiles;

    int size() const { return static_cast<int>(rules.size()); }
    int GetAnzahlAktiverRules() const;
};

using RuleTableSnapshot = std::shared_ptr<const RuleTable>;

// Holds the current rule table. The GUI thread rebuilds and publishes it and
// announces each new table; any thread may take the current snapshot.
class RuleStore : public QObject
{
    Q_OBJECT
public:
    RuleStore();

    RuleTableSnapshot current() const;
    // Rebuilds the table from the rule files of the Rules folder and publishes it.
    RuleTableSnapshot rebuild();
    void publish(RuleTableSnapshot table);

signals:
    // A new table was published (current() has it).
    void tablePublished();

private:
    mutable std::mutex m_mutex;
    RuleTableSnapshot m_table;
};
