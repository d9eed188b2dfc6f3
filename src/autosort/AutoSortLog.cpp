/*
 * Gathers one watch slot's log text and appends it to that day's file, with every public method
 * taking m_mutex once and the *Locked helpers expecting it already held. AddEntry opens a block,
 * Close ends it with the closing line, and the write path either appends the whole text or leaves
 * the file at its old size and throws NilObjectFailure. The text is cleared only after a write has
 * gone through, so a failed write keeps it for the next try.
 */
#include "autosort/AutoSortLog.h"

#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

const QString kLineEnd = QStringLiteral("\n");

} // namespace

AutoSortLog::AutoSortLog(int slot) : m_slot(slot) {}

QString AutoSortLog::folderPath() const
{
    // For slot 1 this is the log folder followed by "AutoSort-1/".
    return Paths::logFolder() + QStringLiteral("AutoSort-%1/").arg(m_slot);
}

QString AutoSortLog::fileName(const QDate &day)
{
    // Month 3 and day 7 are padded to "03" and "07".
    return QStringLiteral("Log-%1-%2-%3.txt")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString AutoSortLog::closingLine(const QDateTime &now) const
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("---< Auto Sort %1 - Log file closed on     ").arg(m_slot)
        + locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("      ")
        + locale.toString(now.time(), QLocale::ShortFormat) + QStringLiteral(" >---") + kLineEnd;
}

QString AutoSortLog::LogFileText() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

bool AutoSortLog::blockOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_blockOpen;
}

void AutoSortLog::AddEntry(const QString &sourcePath, bool copied, const QString &folderPath,
                           const QString &datesNotKept)
{
    std::lock_guard lock(m_mutex);
    m_text += QStringLiteral("Source path:") + kLineEnd + sourcePath + kLineEnd
        + (copied ? QStringLiteral("Copied to Target path:") : QStringLiteral("Moved to Target path:")) + kLineEnd
        + folderPath + kLineEnd;
    if (!datesNotKept.isEmpty())
        m_text += QStringLiteral("Its dates could not be kept: ") + datesNotKept + kLineEnd;
    m_blockOpen = true;
    // The result is ignored here: on failure the text stays in m_text and goes out with the next
    // write.
    if (m_straightToFile)
        writePendingLocked(Clock::now());
}

void AutoSortLog::Close(const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    // If writeLocked throws, the clear below is skipped: the text keeps its closing line and
    // m_blockOpen is already false, so a later FlushPending writes it through writePendingLocked
    // without adding the line again.
    m_text += closingLine(now);
    m_blockOpen = false;
    writeLocked(now);
    m_text.clear();
}

bool AutoSortLog::FlushPending(const QDateTime &now)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_text.isEmpty() && !m_blockOpen)
            return true;
        // A closing line whose write failed is not added twice.
        if (!m_blockOpen)
            return writePendingLocked(now);
    }
    // Close is called outside the block above because it takes m_mutex itself, and std::mutex
    // cannot be locked twice by one thread.
    try {
        Close(now);
        return true;
    } catch (const NilObjectFailure &) {
        return false;
    }
}

bool AutoSortLog::finishAtExit(const QDateTime &now)
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the flush, so any entry added after this point is written at once.
        m_straightToFile = true;
    }
    return FlushPending(now);
}

bool AutoSortLog::writePending(const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    return writePendingLocked(now);
}

bool AutoSortLog::writePendingLocked(const QDateTime &now)
{
    if (m_text.isEmpty())
        return true;
    try {
        writeLocked(now);
    } catch (const NilObjectFailure &) {
        return false;
    }
    m_text.clear();
    return true;
}

void AutoSortLog::Write(const QDateTime &now) const
{
    std::lock_guard lock(m_mutex);
    writeLocked(now);
}

void AutoSortLog::writeLocked(const QDateTime &now) const
{
    const QString folder = folderPath();
    if (FaultInjection::shouldFail(FaultInjection::Op::CreateFolder, folder) || !QDir().mkpath(folder))
        throw NilObjectFailure();
    QFile file(folder + fileName(now.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw NilObjectFailure();
    // The size before the write, so a failed or partial append can be cut back to it.
    const qint64 before = file.size();
    const QByteArray bytes = m_text.toUtf8();
    // A failing write (an injected one stops half-way, as a full disk would)
    // is taken back, so the text is written whole at the next try, not twice.
    const bool injected = FaultInjection::shouldFail(FaultInjection::Op::WriteFile, file.fileName());
    // An injected failure writes half the bytes (10 of 20, say), and the file is then cut back to
    // its earlier size.
    const qint64 length = injected ? bytes.size() / 2 : bytes.size();
    const bool written = file.write(bytes.constData(), length) == length && file.flush();
    if (injected || !written) {
        file.resize(before);
        throw NilObjectFailure();
    }
    file.close();
    // close() flushes what is left in the buffer, so an error can still show up here.
    if (file.error() != QFileDevice::NoError)
        throw NilObjectFailure();
}
