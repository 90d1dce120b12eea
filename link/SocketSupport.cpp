#include "link/SocketSupport.h"

#include "link/IpAddress.h"

std::string UpToZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype length = zero < 0 ? bytes.size() : zero;
    return std::string(bytes.constData(), static_cast<std::size_t>(length));
}

QHostAddress ToHostAddress(const std::string& text)
{
    if (const auto address = ParseIPv4(text))
        return QHostAddress(*address);
    return QHostAddress(QString::fromStdString(text));
}
