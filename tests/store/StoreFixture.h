#pragma once

#include "store/Database.h"

#include <QTemporaryDir>

#include <memory>

// A store in a temporary folder, and small builders for captures.
class StoreFixture
{
public:
    QString path() const { return m_dir.filePath(QStringLiteral("Glintmere.sqlite")); }
    QString dir() const { return m_dir.path(); }
    // Opens the store at path(); fails the calling test when it cannot be opened.
    std::unique_ptr<glintmere::Database> open() const;

    // "/captures/<second>_1.jpg"; a later capture of the same second needs a file of its
    // own (the store refuses a second row for one file): `place` 1, 2... names it
    // "<second>_2.jpg", "<second>_3.jpg"...
    static glintmere::CaptureRecord capture(qint64 second, const QStringList &tags = {}, int place = 0);
    // Seconds since 1970 of a wall-clock time in the local time zone.
    static qint64 localSecond(int year, int month, int day, int hour, int minute, int second);

private:
    QTemporaryDir m_dir;
};
