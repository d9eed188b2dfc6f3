#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <exception>
#include <mutex>

// A run met an object that is not there (a folder it cannot read, a log file
// it cannot write, a rule target that names no item): the run ends with the
// message "NOE".
struct NilObjectFailure : std::exception
{
    const char *what() const noexcept override { return "nil object"; }
};

// The log of one watch slot: the text its runs gather (LogFileText_1 or
// LogFileText_2) and its daily files Logfiles/AutoSort-<slot>/Log-YYYY-MM-DD.txt
// in the settings folder. UTF-8, every line ended by "\n".
//
// One object per slot lives as long as the program. The slot's run adds the
// lines; the text reaches the day's file as the run goes (writePending, which
// the slot's owner calls at least every second and at each run's end), so a
// kill leaves at most the last moment unlogged; a lost display ends the
// program through exit(), whose hook writes the rest (finishAtExit). A run that
// ends before its last file leaves its block open: the next run that reaches
// its last file, or the quit, adds the one closing line. When nothing goes
// wrong the file holds exactly the blocks a write at the run's end would.
class AutoSortLog
{
public:
    explicit AutoSortLog(int slot);

    int slot() const { return m_slot; }
    // The slot's log folder, ending with "/" (follows the settings folder).
    QString folderPath() const;
    // "Log-" + year + "-" + two-digit month + "-" + two-digit day + ".txt".
    static QString fileName(const QDate &day);
    // "---< Auto Sort <slot> - Log file closed on     " + short date + six
    // blanks + short time + " >---" + "\n" (the system's short forms).
    QString closingLine(const QDateTime &now) const;

    // The text gathered and not yet written.
    QString LogFileText() const;
    // Lines have been added since the last closing line (written or not).
    bool blockOpen() const;

    // The four lines of one placed file: "Source path:", its path in the
    // watched folder, "Copied to Target path:" or "Moved to Target path:", the
    // folder it went into (ending with "/"). A file whose dates its target's
    // file system would not take gets a fifth line that says so and why
    // (`datesNotKept`, empty where they were kept).
    void AddEntry(const QString &sourcePath, bool copied, const QString &folderPath,
                  const QString &datesNotKept = QString());

    // Closes a run's log: adds the closing line, appends the whole text to
    // the file of `now`'s day and empties the text. When the file cannot be
    // written, throws NilObjectFailure and keeps the text, closing line
    // included, for the next run's write; the day's file is left as it was.
    void Close(const QDateTime &now);

    // At quit: a block still open (a run that ended early) gets its closing
    // line, and whatever is not yet written is written as by Close. False
    // when it could not be written.
    bool FlushPending(const QDateTime &now);

    // At an exit that went past the quit (the display went away): from now
    // on each entry reaches the file as it is added, and what waits is
    // written as by FlushPending. False when it could not be written.
    bool finishAtExit(const QDateTime &now);

    // Appends the text not yet written to the file of `now`'s day, without
    // a closing line, and empties it. Any thread; false when it could not be
    // written (the text is then kept whole for the next try and nothing is
    // said: the run's end tells of a log it cannot write).
    bool writePending(const QDateTime &now);

    // The writer alone (AS1Log / AS2Log): appends the text unchanged to the
    // file of `now`'s day, creating the missing folders and the file. Throws
    // NilObjectFailure when it cannot; the file is then as it was.
    void Write(const QDateTime &now) const;

private:
    void writeLocked(const QDateTime &now) const;
    bool writePendingLocked(const QDateTime &now);

    const int m_slot;
    mutable std::mutex m_mutex;
    QString m_text;       // not yet written
    bool m_blockOpen = false; // lines added since the last closing line
    bool m_straightToFile = false; // finishAtExit has run
};
