#pragma once
// Reading the program's stored settings safely: the settings file is the user's to edit, so a
// value of the wrong kind or out of range falls back to the key's default.
#include <QString>

// A flag: true/false, 1/0 (numbers or their texts); anything else gives fallback.
bool nxSettingFlag(const QString& key, bool fallback);
// A whole number in lo..hi (a number or its text); anything else gives fallback.
int nxSettingInt(const QString& key, int fallback, int lo, int hi);
