#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// Opens a finished movie with the user's default application for it (xdg-open on
// Linux desktops).
class MovieOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Prints "Open Export URL" and hands `url` to the desktop; the outcome is the
    // desktop's to report.
    Q_INVOKABLE void open(const QUrl &url);
};

} // namespace glintmere
