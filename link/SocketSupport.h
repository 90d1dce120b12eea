#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <string>

// Socket reads end at the first zero byte: the board's text never holds one.
[[nodiscard]] std::string UpToZero(const QByteArray& bytes);
// A dotted IPv4 address with leading zeros ("192.168.000.010") is read as a number.
[[nodiscard]] QHostAddress ToHostAddress(const std::string& text);
