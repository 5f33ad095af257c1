#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QThread;

namespace glintmere {

// A store the window cannot open: why, where, what the user can do, and the rebuild
// the dialog offers, run off the main thread with its progress.
class StoreProblem : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window makes it for a store it cannot open")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString advice READ advice CONSTANT)
    Q_PROPERTY(bool rebuilding READ rebuilding NOTIFY rebuildingChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString rebuildError READ rebuildError NOTIFY rebuildErrorChanged)

public:
    // A store that cannot be opened, or one that opened and was found damaged.
    enum class Kind { CannotOpen, Damaged };

    StoreProblem(QString reason, QString storePath, QString capturesPath, QObject *parent = nullptr);
    StoreProblem(Kind kind, QString reason, QString storePath, QString capturesPath, QObject *parent = nullptr);
    ~StoreProblem() override;

    QString title() const;
    QString heading() const;
    const QString &reason() const { return m_reason; }
    const QString &path() const { return m_path; }
    QString advice() const;
    bool rebuilding() const { return m_rebuilding; }
    const QString &progress() const { return m_progress; }
    const QString &rebuildError() const { return m_rebuildError; }

    // Rebuilds the store (see rebuildStore); `decided(true)` once it is done.
    Q_INVOKABLE void rebuild();
    // Shows the store's folder in the file manager.
    Q_INVOKABLE void openFolder() const;
    // The user gives up: `decided(false)`.
    Q_INVOKABLE void quit();

signals:
    void decided(bool rebuilt);
    void rebuildingChanged();
    void progressChanged();
    void rebuildErrorChanged();

private:
    void setProgress(const QString &line);
    void rebuildEnded(bool rebuilt, const QString &error);

    Kind m_kind = Kind::CannotOpen;
    QString m_reason;
    QString m_path;
    QString m_capturesPath;
    bool m_rebuilding = false;
    QString m_progress;
    QString m_rebuildError;
    std::unique_ptr<QThread> m_thread;
};

} // namespace glintmere
