#pragma once

#include <QString>

#include <string>

// The core's text is single-byte Windows-1252, as product files and scripts are written on
// Windows; a text that is valid UTF-8 (a script saved by a Linux editor) is read as UTF-8.
// Plain ASCII reads the same either way.
[[nodiscard]] QString FromAnsi(const std::string& text);
// Characters that Windows-1252 cannot hold become "?".
[[nodiscard]] std::string ToAnsi(const QString& text);
