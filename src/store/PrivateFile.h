#pragma once

#include <QString>

namespace store {

// Files below lib/ hold the office's data and secrets: they are readable by their owner only.

// Creates an empty file with mode 0600, whatever the process's umask. False when the file exists
// already or cannot be created.
bool createPrivateFile(const QString &path);
// Takes the rights of group and others away from an existing file (mode 0600).
bool restrictToOwner(const QString &path);

} // namespace store
