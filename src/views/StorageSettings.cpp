#include "views/StorageSettings.h"

#include "capture/DiskGuard.h"
#include "store/ArchiveSettings.h"
#include "store/CaptureLocations.h"
#include "store/RetentionSettings.h"
#include "store/StorageUse.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <cmath>

namespace glintmere {

StorageSettings::StorageSettings(QString storePath, ApplyRetention apply, QObject *parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
    , m_apply(std::move(apply))
{
    const RetentionPolicy policy = retentionFromSettings();
    m_keepDays = policy.keepDays;
    m_maxGigabytes = double(policy.maxBytes) / double(bytesPerGigabyte);
    m_archiveAfterDays = archiveAfterDaysFromSettings().value_or(-1);
}

void StorageSettings::setArchiveAfterDays(int days)
{
    days = qMax(-1, days);
    if (days == m_archiveAfterDays)
        return;
    m_archiveAfterDays = days;
    const std::optional<int> afterDays = days >= 0 ? std::optional<int>(days) : std::nullopt;
    saveArchiveAfterDays(afterDays);
    if (m_applyArchiving)
        m_applyArchiving(afterDays);
    emit archivingChanged();
}

void StorageSettings::setKeepDays(int days)
{
    days = qMax(0, days);
    if (days == m_keepDays)
        return;
    m_keepDays = days;
    save();
}

void StorageSettings::setMaxGigabytes(double gigabytes)
{
    if (!std::isfinite(gigabytes) || gigabytes < 0)
        gigabytes = 0;
    if (qFuzzyCompare(gigabytes + 1, m_maxGigabytes + 1))
        return;
    m_maxGigabytes = gigabytes;
    save();
}

void StorageSettings::save()
{
    saveRetentionSettings(m_keepDays, m_maxGigabytes);
    if (m_apply)
        m_apply(retentionFromSettings());
    emit retentionChanged();
}

void StorageSettings::refresh()
{
    if (m_measuring)
        return;
    m_measuring = true;
    const QString storePath = m_storePath;
    QThreadPool::globalInstance()->start([self = QPointer<StorageSettings>(this), storePath] {
        const CaptureLocations locations(storePath);
        const qint64 captures = folderBytes(locations.capturesDirectory()) + folderBytes(locations.archiveDirectory());
        const qint64 store = storeFileBytes(storePath);
        const auto space = volumeSpace(QFileInfo(storePath).absolutePath());
        const qint64 free = space ? space->freeBytes : 0;
        QMetaObject::invokeMethod(
            qApp,
            [self, captures, store, free] {
                if (!self)
                    return;
                self->m_capturesBytes = captures;
                self->m_storeBytes = store;
                self->m_freeBytes = free;
                self->m_measured = true;
                self->m_measuring = false;
                emit self->figuresChanged();
            },
            Qt::QueuedConnection);
    });
}

QString StorageSettings::formatBytes(double bytes) const
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString StorageSettings::gigabytesText(double gigabytes) const
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(gigabytes, 'f', 3);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

double StorageSettings::gigabytesFromText(const QString &text) const
{
    QString plain = text.trimmed();
    plain.replace(QLocale().decimalPoint(), QStringLiteral("."));
    // Digits and one point only: a group separator would make "2,5" read as 25.
    static const QRegularExpression number(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(plain).hasMatch())
        return -1;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    return ok && std::isfinite(value) ? value : -1;
}

} // namespace glintmere
