#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// The symbol names the views are designed with, mapped to freedesktop icon names
// that the installed icon theme (Adwaita) provides.
class SymbolIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The theme icon for `symbol`; an unknown symbol gives "image-missing".
    Q_INVOKABLE QString iconName(const QString &symbol);
};

} // namespace glintmere
