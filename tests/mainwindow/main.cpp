/*
 * Runs the four test classes in turn under one App. Each test object lives in its own block, so it
 * is destroyed before the next class runs. The ORed statuses are nonzero if any class had a
 * failure.
 */
#include "platform/FileTypes.h"
#include "app/App.h"
#include "tst_batch.h"
#include "tst_keyboard.h"
#include "tst_mainwindow.h"
#include "tst_shell.h"

#include <QTest>

// One application object for all tests, built the way the program builds it.
int main(int argc, char **argv)
{
    FileTypes::_Initialize();
    App app(argc, argv);
    int status = 0;
    {
        TstShell shell;
        status |= QTest::qExec(&shell, argc, argv);
    }
    {
        TstMainWindow window;
        status |= QTest::qExec(&window, argc, argv);
    }
    {
        TstBatch batch;
        status |= QTest::qExec(&batch, argc, argv);
    }
    {
        TstKeyboard keyboard;
        status |= QTest::qExec(&keyboard, argc, argv);
    }
    return status;
}
