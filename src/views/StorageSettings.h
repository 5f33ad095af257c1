#pragma once

#include "store/StoreUpkeep.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace glintmere {

// The storage part of the settings: what the record takes on disk and how much room
// is left, measured off the main thread (the captures folder holds every capture), and
// the retention policy and the archive's age, saved in the settings file and handed to
// the store at once.
class StorageSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the storage settings")
    Q_PROPERTY(double capturesBytes READ capturesBytes NOTIFY figuresChanged)
    Q_PROPERTY(double storeBytes READ storeBytes NOTIFY figuresChanged)
    Q_PROPERTY(double freeBytes READ freeBytes NOTIFY figuresChanged)
    Q_PROPERTY(bool measured READ measured NOTIFY figuresChanged)
    Q_PROPERTY(int keepDays READ keepDays WRITE setKeepDays NOTIFY retentionChanged)
    Q_PROPERTY(double maxGigabytes READ maxGigabytes WRITE setMaxGigabytes NOTIFY retentionChanged)
    Q_PROPERTY(int archiveAfterDays READ archiveAfterDays WRITE setArchiveAfterDays NOTIFY archivingChanged)

public:
    using ApplyRetention = std::function<void(const RetentionPolicy &)>;
    using ApplyArchiving = std::function<void(std::optional<int> afterDays)>;

    // `storePath`: the store file; its captures folder lies beside it.
    StorageSettings(QString storePath, ApplyRetention apply, QObject *parent = nullptr);

    double capturesBytes() const { return double(m_capturesBytes); }
    double storeBytes() const { return double(m_storeBytes); }
    double freeBytes() const { return double(m_freeBytes); }
    bool measured() const { return m_measured; }

    // 0: captures are kept forever.
    int keepDays() const { return m_keepDays; }
    void setKeepDays(int days);
    // 0: no limit.
    double maxGigabytes() const { return m_maxGigabytes; }
    void setMaxGigabytes(double gigabytes);
    // Days after which captures are archived; -1: never.
    int archiveAfterDays() const { return m_archiveAfterDays; }
    void setArchiveAfterDays(int days);
    // Where a changed archive age goes (the store's background archive).
    void setApplyArchiving(ApplyArchiving apply) { m_applyArchiving = std::move(apply); }

    // Measures again; figuresChanged follows when done.
    Q_INVOKABLE void refresh();
    // "1.4 GB" in the user's locale.
    Q_INVOKABLE QString formatBytes(double bytes) const;
    // The size limit as its field shows it: up to three decimals in the user's
    // locale, no group separators ("2.5", "0.005").
    Q_INVOKABLE QString gigabytesText(double gigabytes) const;
    // What the user typed into that field, with the locale's decimal separator or a
    // point as the settings file has it; -1 when it is no such number.
    Q_INVOKABLE double gigabytesFromText(const QString &text) const;

signals:
    void figuresChanged();
    void retentionChanged();
    void archivingChanged();

private:
    void save();

    QString m_storePath;
    ApplyRetention m_apply;
    ApplyArchiving m_applyArchiving;
    int m_archiveAfterDays = -1;
    qint64 m_capturesBytes = 0;
    qint64 m_storeBytes = 0;
    qint64 m_freeBytes = 0;
    bool m_measured = false;
    bool m_measuring = false;
    int m_keepDays = 0;
    double m_maxGigabytes = 0;
};

} // namespace glintmere
