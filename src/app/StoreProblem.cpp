#include "app/StoreProblem.h"

#include "app/StoreAdvice.h"
#include "app/StoreRebuild.h"
#include "core/Console.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace glintmere {

StoreProblem::StoreProblem(QString reason, QString storePath, QString capturesPath, QObject *parent)
    : StoreProblem(Kind::CannotOpen, std::move(reason), std::move(storePath), std::move(capturesPath), parent)
{
}

StoreProblem::StoreProblem(Kind kind, QString reason, QString storePath, QString capturesPath, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_reason(std::move(reason))
    , m_path(std::move(storePath))
    , m_capturesPath(std::move(capturesPath))
{
}

StoreProblem::~StoreProblem()
{
    if (m_thread)
        m_thread->wait();
}

QString StoreProblem::title() const
{
    return m_kind == Kind::Damaged ? tr("Glintmere's store is damaged") : tr("Glintmere cannot open its store");
}

QString StoreProblem::heading() const
{
    return m_kind == Kind::Damaged ? tr("Glintmere's store of captures is damaged.")
                                   : tr("Glintmere cannot open its store of captures.");
}

QString StoreProblem::advice() const
{
    return m_kind == Kind::Damaged ? adviceForDamagedStore() : adviceForUnopenableStore(m_reason);
}

void StoreProblem::rebuild()
{
    if (m_rebuilding || m_path.isEmpty())
        return;
    m_rebuilding = true;
    emit rebuildingChanged();
    m_rebuildError.clear();
    emit rebuildErrorChanged();
    m_thread.reset(QThread::create([this] {
        const auto report = rebuildStore(m_path, m_capturesPath, [this](const QString &line) {
            console::line(line);
            QMetaObject::invokeMethod(this, [this, line] { setProgress(line); });
        });
        const QString error = report ? QString() : report.error();
        QMetaObject::invokeMethod(this, [this, ok = report.ok(), error] { rebuildEnded(ok, error); });
    }));
    m_thread->start();
}

void StoreProblem::openFolder() const
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
}

void StoreProblem::quit()
{
    if (!m_rebuilding)
        emit decided(false);
}

void StoreProblem::setProgress(const QString &line)
{
    m_progress = line;
    emit progressChanged();
}

void StoreProblem::rebuildEnded(bool rebuilt, const QString &error)
{
    m_thread->wait();
    m_rebuilding = false;
    emit rebuildingChanged();
    if (!rebuilt) {
        m_rebuildError = error;
        emit rebuildErrorChanged();
        return;
    }
    emit decided(true);
}

} // namespace glintmere
