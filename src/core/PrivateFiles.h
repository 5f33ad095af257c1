#pragma once

#include <QString>

namespace glintmere {

// Files that hold or reveal the record (the store and its logs, segments, locks) are
// this user's alone, as the capture files are: the group's and others' rights go, the
// owner's stay as they are (a store made read-only is still read, not written). A
// missing file, or one on a read-only file system, is left alone. Returns why the
// rights could not be changed, or nothing.
QString keepPrivate(const QString &path);

// Creates `path` empty and 0600 when it does not exist, so that a library that creates
// its files with the umask's rights (SQLite, FFmpeg) finds it private from the start.
// An existing file is made private instead. Returns why not, or nothing.
QString createPrivate(const QString &path);

} // namespace glintmere
