#include "app/App.h"
#include "platform/FileTypes.h"
#include "tst_rulechoice.h"
#include "tst_rulesaving.h"

#include <QTest>

// One application object for all tests, built the way the program builds it.
int main(int argc, char **argv)
{
    FileTypes::_Initialize();
    App app(argc, argv);
    int status = 0;
    {
        TestRuleChoice choice;
        status |= QTest::qExec(&choice, argc, argv);
    }
    {
        TestRuleSaving saving;
        status |= QTest::qExec(&saving, argc, argv);
    }
    return status;
}
