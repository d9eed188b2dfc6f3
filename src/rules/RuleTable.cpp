/*
 * Counts a table's switched-on rules and holds the current table behind a mutex, so any thread
 * gets a whole snapshot while rebuild and publish swap it.
 */
#include "rules/RuleTable.h"

#include "rules/RuleLoader.h"

#include <algorithm>

int RuleTable::GetAnzahlAktiverRules() const
{
    return static_cast<int>(std::count_if(rules.begin(), rules.end(), [](const Rule &r) { return r.Status; }));
}

RuleStore::RuleStore() : m_table(std::make_shared<RuleTable>()) {}

RuleTableSnapshot RuleStore::current() const
{
    std::lock_guard lock(m_mutex);
    return m_table;
}

RuleTableSnapshot RuleStore::rebuild()
{
    RuleTableSnapshot table = RuleArrayAufbauen();
    publish(table);
    return table;
}

void RuleStore::publish(RuleTableSnapshot table)
{
    {
        std::lock_guard lock(m_mutex);
        // A null table is published as an empty one, so current() never hands out null.
        m_table = table ? std::move(table) : std::make_shared<RuleTable>();
    }
    emit tablePublished();
}
