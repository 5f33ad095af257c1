#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

class DesktopOpener;

// Opens a finished movie with the user's default application for it (xdg-open on
// Linux desktops), and says why when nothing opened it.
class MovieOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Why the last "View Movie" came to nothing; empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit MovieOpener(QObject *parent = nullptr);

    // Prints "Open Export URL" and hands `url` to the desktop.
    Q_INVOKABLE void open(const QUrl &url);
    QString problem() const { return m_problem; }

signals:
    void problemChanged();

private:
    void setProblem(const QString &problem);

    DesktopOpener *m_opener;
    QString m_problem;
};

} // namespace glintmere
