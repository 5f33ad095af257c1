#include "export/MovieOpener.h"

#include "core/Console.h"
#include "core/DesktopOpener.h"

namespace glintmere {

MovieOpener::MovieOpener(QObject *parent)
    : QObject(parent)
    , m_opener(new DesktopOpener(this))
{
    connect(m_opener, &DesktopOpener::failed, this,
        [this](const QUrl &, const QString &reason) { setProblem(tr("Nothing opened the movie: %1.").arg(reason)); });
}

void MovieOpener::open(const QUrl &url)
{
    console::line(QStringLiteral("Open Export URL"));
    setProblem({});
    m_opener->open(url);
}

void MovieOpener::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

} // namespace glintmere
