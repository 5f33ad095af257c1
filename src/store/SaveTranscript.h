#pragma once

#include "store/MediaTime.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

namespace glintmere {

// The console lines a save prints, in the order it prints them.

// "Saving screenshot", "Timestamp: …", "Converted date: …".
void printSaveStarted(const MediaTime &time, const QDateTime &date);

// "Slice to save is: …": the capture as the store's object description renders it
// (class, identifier, property values), built here only to be printed.
void printSliceToSave(const QUrl &url, const QDateTime &timestamp, const QStringList &tags);

} // namespace glintmere
