#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

// The capture engine running in a process of its own (run_capture_engine), recording
// into the data directory that `environment` names. Its console lines are collected
// as they arrive; the process is killed when the object goes away.
class CaptureEngineProcess
{
public:
    CaptureEngineProcess(const QProcessEnvironment &environment, int intervalMs);
    ~CaptureEngineProcess();
    CaptureEngineProcess(const CaptureEngineProcess &) = delete;
    CaptureEngineProcess &operator=(const CaptureEngineProcess &) = delete;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // Every console line so far (reads what has arrived).
    const QStringList &lines();
    qsizetype count(const QString &prefix);
    // Serves events until `done` holds or `timeoutMs` passes; whether it holds.
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    // Waits until at least `n` lines start with `prefix`.
    bool waitForLines(const QString &prefix, qsizetype n, int timeoutMs);

    // SIGKILL, at whatever point the engine is.
    void kill();
    // Asks the engine to stop; true when it exited normally with status 0.
    bool stop(int timeoutMs);
    QString errorOutput();
    // The resident memory of the process in kB, or -1.
    qint64 residentKb() const;

    static QString programPath();

private:
    void readLines();

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    QByteArray m_errors;
};
