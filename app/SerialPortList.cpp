#include "app/SerialPortList.h"

#include <QStringList>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const fs::path SerialByIdFolder = "/dev/serial/by-id";
const fs::path PseudoTerminalFolder = "/dev/pts";

std::set<fs::path> OwnTerminals()
{
    std::set<fs::path> terminals;
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (const char* name = ::ttyname(descriptor)) {
            terminals.insert(name);
        }
    }
    return terminals;
}

// The pseudo-terminals of this user that the program is not itself attached to.
std::vector<TSerialPortEntry> PseudoTerminals()
{
    std::vector<TSerialPortEntry> entries;
    const std::set<fs::path> own = OwnTerminals();
    std::error_code code;
    for (const auto& item : fs::directory_iterator(PseudoTerminalFolder, code)) {
        const std::string number = item.path().filename().string();
        struct stat status { };
        if (number.find_first_not_of("0123456789") != std::string::npos || ::stat(item.path().c_str(), &status) != 0
            || status.st_uid != ::getuid() || own.contains(item.path())) {
            continue;
        }
        TSerialPortEntry entry;
        entry.Port.Name = item.path().string();
        entry.Port.Description = "Pseudo-terminal";
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string StableNameOf(const fs::path& device, const fs::path& byIdFolder)
{
    std::error_code code;
    const fs::path target = fs::canonical(device, code);
    if (code) {
        return {};
    }
    for (const auto& item : fs::directory_iterator(byIdFolder, code)) {
        std::error_code linkCode;
        if (fs::canonical(item.path(), linkCode) == target && !linkCode) {
            return item.path().string();
        }
    }
    return {};
}

std::string GroupName(gid_t group)
{
    const struct group* entry = ::getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run of digits at `at` without its leading zeros; `at` moves past it.
std::string_view TakeNumber(std::string_view text, std::size_t& at)
{
    const std::size_t end = std::min(text.find_first_not_of("0123456789", at), text.size());
    const std::string_view number = text.substr(at, end - at);
    at = end;
    const std::size_t first = number.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : number.substr(first);
}

// Runs of digits compare by their value, everything else byte by byte.
bool NaturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view x = TakeNumber(a, i);
            const std::string_view y = TakeNumber(b, j);
            if (x != y) {
                return x.size() != y.size() ? x.size() < y.size() : x < y;
            }
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

void ExamineDevice(TSerialPortEntry& entry, const fs::path& byIdFolder)
{
    entry.StableName = StableNameOf(entry.Port.Name, byIdFolder);
    struct stat status { };
    if (::stat(entry.Port.Name.c_str(), &status) == 0) {
        entry.OwnerGroup = GroupName(status.st_gid);
    }
    entry.PermissionDenied = ::access(entry.Port.Name.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

std::vector<TSerialPortEntry> InstalledSerialPorts()
{
    std::vector<TSerialPortEntry> ports;
    for (TComPortInfo& info : ListComPortInfos()) {
        TSerialPortEntry entry;
        entry.Port = std::move(info);
        ports.push_back(std::move(entry));
    }
    for (TSerialPortEntry& entry : PseudoTerminals()) {
        ports.push_back(std::move(entry));
    }
    for (TSerialPortEntry& entry : ports) {
        ExamineDevice(entry, SerialByIdFolder);
    }
    SortPorts(ports);
    return ports;
}

QString PortEntryText(const TSerialPortEntry& entry)
{
    const TComPortInfo& port = entry.Port;
    QStringList details;
    for (const std::string& text : {port.Description, port.Manufacturer}) {
        if (!text.empty() && !details.contains(QString::fromStdString(text))) {
            details << QString::fromStdString(text);
        }
    }
    if (!port.UsbId.empty()) {
        details << "USB " + QString::fromStdString(port.UsbId);
    }
    if (!port.SerialNumber.empty()) {
        details << "S/N " + QString::fromStdString(port.SerialNumber);
    }
    if (!entry.StableName.empty()) {
        details << QString::fromStdString(entry.StableName);
    }
    QString text = QString::fromStdString(port.Name);
    if (!details.isEmpty()) {
        text += " - " + details.join(", ");
    }
    if (entry.PermissionDenied) {
        text += " (no permission)";
    }
    return text;
}

QString PortPermissionHint(const TSerialPortEntry& entry)
{
    if (!entry.PermissionDenied) {
        return {};
    }
    const QString group = entry.OwnerGroup.empty() ? QString("that owns the device")
                                                   : "\"" + QString::fromStdString(entry.OwnerGroup) + "\"";
    return QString("You may not open %1. Ask for your user to be added to the group %2 "
                   "(sudo usermod -aG %3 $USER), then log in again.")
        .arg(QString::fromStdString(entry.Port.Name), group,
             entry.OwnerGroup.empty() ? QString("GROUP") : QString::fromStdString(entry.OwnerGroup));
}

void SortPorts(std::vector<TSerialPortEntry>& ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const TSerialPortEntry& a, const TSerialPortEntry& b) {
        return NaturalLess(a.Port.Name, b.Port.Name);
    });
}
