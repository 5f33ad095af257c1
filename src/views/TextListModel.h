#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// An editable list of short texts (one exclusion list) for the settings window.
// Entries are trimmed; an empty entry or a repeat (any case) is refused, so the list
// shown is always the list that applies.
class TextListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsModel")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1 };

    explicit TextListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList texts() const { return m_texts; }
    void setTexts(const QStringList &texts);

    // Each returns whether the list changed.
    Q_INVOKABLE bool append(const QString &text);
    Q_INVOKABLE bool replace(int row, const QString &text);
    Q_INVOKABLE bool remove(int row);

signals:
    void countChanged();
    // A change made through append, replace or remove.
    void edited();

private:
    bool acceptable(const QString &text, int exceptRow) const;

    QStringList m_texts;
};

} // namespace glintmere
