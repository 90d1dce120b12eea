#include "link/LinkCause.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

std::string PortName(const std::string& port, const std::string& device)
{
    return device.empty() || device == port ? port : port + " (" + device + ")";
}

bool InGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int filled = ::getgroups(count, groups.data());
    return filled > 0 && std::find(groups.begin(), groups.begin() + filled, group) != groups.begin() + filled;
}

}  // namespace

std::string SerialOpenCause(const std::string& port, const std::string& device, const std::string& reason,
                            const std::string& ownerGroup)
{
    std::string line = "Serial port " + PortName(port, device) + ": " + reason;
    if (!ownerGroup.empty())
        line += " (the device belongs to group \"" + ownerGroup + "\": add this user to it, e.g. sudo usermod -aG "
            + ownerGroup + " $USER, and log in again)";
    return line;
}

std::string SerialLostCause(const std::string& port, const std::string& device, const std::string& reason)
{
    return "Serial port " + PortName(port, device) + " lost during the run: " + reason;
}

std::string TcpCause(const std::string& address, std::int32_t port, const std::string& reason)
{
    return "TCP " + address + ":" + std::to_string(port) + ": " + reason;
}

std::string TcpClosedCause(const std::string& address, std::int32_t port)
{
    return TcpCause(address, port, "the board closed the connection");
}

std::string UdpCause(std::int32_t localPort, const std::string& reason)
{
    return "UDP local port " + std::to_string(localPort) + ": " + reason;
}

std::string GroupToJoinFor(const std::string& device)
{
    // Joining helps only where the group may read and write (dialout, uucp); a pseudo-terminal
    // of someone else's (group tty, write only) is no one's to join.
    constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
    struct stat info { };
    if (::stat(device.c_str(), &info) != 0 || (info.st_mode & GroupReadWrite) != GroupReadWrite
        || ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || InGroup(info.st_gid))
        return {};
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}
