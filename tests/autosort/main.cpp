/*
 * Runs both test classes in turn and ORs their results, so either failing gives a nonzero exit.
 */
#include "tst_autosort.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TstAutoSort parts;
        status |= QTest::qExec(&parts, argc, argv);
    }
    {
        TstSlotRun runs;
        status |= QTest::qExec(&runs, argc, argv);
    }
    return status;
}
