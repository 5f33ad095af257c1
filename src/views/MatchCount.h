#pragma once

#include "views/CaptureStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace glintmere {

// How many captures a search finds, for the line beside the search field, and what
// an empty list or gallery says instead of showing nothing. Counting reads at most
// `cap` + 1 matching rows, the way a page is read (a one-letter search on a million
// captures would otherwise read them all), so a bigger result reads "1,000+
// captures". The count is taken a moment after the text last changed, not at each
// keystroke, and again as captures come and go.
class MatchCount : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(glintmere::CaptureStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Matching captures, at most cap + 1; -1 while not counted (no search, or not yet).
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "37 captures", "1,000+ captures"; empty without a search or until counted.
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    // What a view with no rows shows: no capture holds the search text, or, without a
    // search, that none was recorded yet.
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY searchTextChanged)

public:
    static constexpr int cap = 1000;
    // Search texts longer than this are cut in the message ("…"), before escaping.
    static constexpr int shownTextLength = 60;
    // From the last change of the text to the count.
    static constexpr int settleMs = 200;

    explicit MatchCount(QObject *parent = nullptr);

    CaptureStore *store() const { return m_store; }
    void setStore(CaptureStore *store);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int count() const { return m_count; }
    QString countText() const;
    QString emptyMessage() const;

    // Counts now rather than after the pause (tests).
    Q_INVOKABLE void recount();

signals:
    void storeChanged();
    void searchTextChanged();
    void countChanged();

private:
    void setCount(int count);

    QPointer<CaptureStore> m_store;
    QString m_searchText;
    int m_count = -1;
    QTimer m_settle;
};

} // namespace glintmere
