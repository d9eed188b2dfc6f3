/*
 * Builds and removes the login autostart entry. execValue quotes the program path, entryText wraps
 * it in the desktop-entry text, and write stores that text at entryPath; remove deletes whatever
 * is there. programPath gives the path to start, which a set override replaces.
 */
#include "settings/LoginItem.h"

#include "platform/FaultInjection.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace LoginItem {

namespace {
QString &programOverride()
{
    // Function-local static: empty means no override is set.
    static QString path;
    return path;
}
} // namespace

QString entryPath()
{
    return Paths::join(Paths::preferencesFolder() + QStringLiteral("autostart/"),
                       QStringLiteral("com.Pelmoria.Startup.desktop"));
}

std::optional<QString> execValue(const QString &programPath)
{
    // Only an absolute path can be started from the entry; anything else yields nullopt.
    if (!programPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        // Control characters and DEL cannot be written in the entry, so they refuse the whole
        // path.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // '%' is doubled so the desktop session does not read it as a field code.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The desktop-entry string escaping comes on top of the quoting rules:
    // every backslash is written twice.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Example: /x/a$b becomes "/x/a\$b" after the loop and "/x/a\\$b" after the doubling.
    return quoted;
}

std::optional<QByteArray> entryText(const QString &programPath)
{
    const std::optional<QString> exec = execValue(programPath);
    if (!exec)
        return std::nullopt;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Pelmoria\n"
                                        "Comment=Sorts files into folders by your rules\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(*exec);
    return text.toUtf8();
}

WriteResult write(const QString &programPath)
{
    const std::optional<QByteArray> text = entryText(programPath);
    if (!text)
        return WriteResult::fail(WriteResult::Kind::IoError,
                                 QStringLiteral("The program's path cannot be written into an autostart entry: %1")
                                     .arg(programPath));
    const QString path = entryPath();
    // The folder's creation result is not checked; a missing folder shows up as a failed write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PlistTemplateWriter::writeBytes(path, *text);
}

WriteResult remove()
{
    const QString path = entryPath();
    // A dangling link does not exist by QFileInfo::exists yet is a link, so it is still removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return WriteResult::success();
    // An injected fault is reported exactly like a failed removal.
    if (FaultInjection::shouldFail(FaultInjection::Op::Remove, path) || !QFile::remove(path))
        return WriteResult::fail(WriteResult::Kind::IoError, QStringLiteral("cannot remove it"));
    return WriteResult::success();
}

QString programPath()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationFilePath();
}

void setProgramPathForTesting(const QString &path) { programOverride() = path; }

} // namespace LoginItem
