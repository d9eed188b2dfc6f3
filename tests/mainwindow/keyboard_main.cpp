#include "platform/FileTypes.h"
#include "app/App.h"
#include "tst_keyboard.h"

#include <QTest>

// The keyboard tests alone, for a run at another display scale.
int main(int argc, char **argv)
{
    FileTypes::_Initialize();
    App app(argc, argv);
    TstKeyboard keyboard;
    return QTest::qExec(&keyboard, argc, argv);
}
