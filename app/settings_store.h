#pragma once
// The settings store at start-up: the database file, or, when that file cannot be used, a store in
// memory for this run, of which the window tells the user once. GUI thread only.

#include <QString>

class MainWindow;

// Opens the database file; when it cannot be used, the session store. Returns the path of the
// unusable file, empty when the file is in use.
QString openSettingsStore();

// A status message and a box: the settings file at path cannot be used and nothing is kept.
void announceUnusableSettingsFile(MainWindow &window, const QString &path);
