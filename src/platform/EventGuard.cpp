#include "platform/EventGuard.h"

#include "platform/Messages.h"

#include <QDebug>

namespace EventGuard {

void report(const char *handler, const QString &detail) noexcept
{
    try {
        qWarning().noquote() << "failure in" << handler << detail;
        Messages::show(QStringLiteral("Pelmoria could not complete this action.")
                       + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
    } catch (...) {
        // Reporting must never throw out of a handler.
    }
}

} // namespace EventGuard
