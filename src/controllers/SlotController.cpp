#include "controllers/SlotController.h"

#include "autosort/NextSortTime.h"
#include "platform/Clock.h"
#include "platform/EventGuard.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>

SlotController::SlotController(QObject *parent) : QObject(parent)
{
    m_as1Timer.setInterval(1000);
    m_as2Timer.setInterval(1000);
    connect(&m_as1Timer, &QTimer::timeout, this, [this] {
        EventGuard::run("AS1Timer", [this] { if (watchTick) watchTick(1); });
    });
    connect(&m_as2Timer, &QTimer::timeout, this, [this] {
        EventGuard::run("AS2Timer", [this] { if (watchTick) watchTick(2); });
    });
}

void SlotController::arm(MainSettings &settings)
{
    auto exists = [](const QString &path) { return QDir::isAbsolutePath(path) && QFileInfo::exists(path); };
    const QDateTime now = Clock::now();
    if (settings.AutoSort1Status && exists(settings.AS1Path)) {
        AS1NextSortTime = GetNextSortTime(settings.AS1MenuIDX, now);
        m_as1Timer.start();
    } else {
        settings.AutoSort1Status = false;
        m_as1Timer.stop();
    }
    if (settings.AutoSort2Status && exists(settings.AS2Path)) {
        AS2NextSortTime = GetNextSortTime(settings.AS2MenuIDX, now);
        m_as2Timer.start();
    } else {
        settings.AutoSort2Status = false;
        m_as2Timer.stop();
    }
}
