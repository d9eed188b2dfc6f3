#include "TestEnv.h"

#include "controllers/SettingsController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

TestEnv::TestEnv() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/home"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    qputenv("HOME", (m_dir.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    QStandardPaths::setTestModeEnabled(false);
}

TestEnv::~TestEnv()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TestEnv::home() const { return m_dir.path() + QStringLiteral("/home/"); }
QString TestEnv::config() const { return m_dir.path() + QStringLiteral("/config/"); }

QString TestEnv::makeHomeFolder(const QString &relative) const
{
    const QString path = home() + relative;
    QDir().mkpath(path);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString TestEnv::makeSettingsFolder() const
{
    const QString path = config() + QStringLiteral("com.Pelmoria.Prefs/");
    QDir().mkpath(path);
    return path;
}

void TestEnv::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray TestEnv::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void editSettings(SettingsController &owner, const std::function<void(MainSettings &)> &change)
{
    MainSettings s = owner.current();
    change(s);
    owner.replace(s);
}
