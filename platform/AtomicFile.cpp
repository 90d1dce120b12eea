#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason(int error)
{
    return std::generic_category().message(error);
}

// A file descriptor that is closed when it goes out of scope.
class TFileHandle {
public:
    explicit TFileHandle(int fd) : fd_(fd) { }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() { static_cast<void>(Close()); }
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Close()
    {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Creates "<folder>/.<name>.<pid>.<n>.tmp"; the mode follows the umask like any new file.
int CreateTemporary(const std::filesystem::path& file, std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = file.parent_path()
            / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." + std::to_string(counter++)
               + ".tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Renaming over a symbolic link would replace the link; the file it points to is meant.
std::filesystem::path WriteTarget(const std::filesystem::path& file)
{
    std::error_code code;
    if (std::filesystem::is_symlink(file, code)) {
        const auto target = std::filesystem::weakly_canonical(file, code);
        if (!code) {
            return target;
        }
    }
    return file;
}

void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a temporary name of ours for `file` (".<name>.<pid>.<n>.tmp"); 0 otherwise.
pid_t TemporaryOwner(const std::string& candidate, const std::string& file)
{
    const std::string prefix = "." + file + ".";
    const std::string_view suffix = ".tmp";
    if (!candidate.starts_with(prefix) || !candidate.ends_with(suffix)) {
        return 0;
    }
    std::string_view middle(candidate);
    middle.remove_prefix(prefix.size());
    middle.remove_suffix(suffix.size());
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || !AllDigits(middle.substr(0, dot)) || !AllDigits(middle.substr(dot + 1))
        || dot > 9) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
}

bool ProcessIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A process killed while it saved left its temporary file behind; its owner is gone, so the
// file is removed before the next save. A temporary of a live process is its own business.
void RemoveStaleTemporaries(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        const pid_t owner = TemporaryOwner(entry.path().filename().string(), file.filename().string());
        if (owner > 0 && owner != ::getpid() && ProcessIsGone(owner)) {
            std::filesystem::remove(entry.path(), code);
        }
    }
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error)
{
    const std::filesystem::path target = WriteTarget(file);
    const auto fail = [&](const std::string& step, int reason) {
        error = "Cannot write file '" + file.string() + "' (" + step + "): " + SystemReason(reason);
        return false;
    };
    RemoveStaleTemporaries(target);
    std::filesystem::path temporary;
    TFileHandle handle(CreateTemporary(target, temporary));
    if (handle.Get() < 0) {
        return fail("creating a temporary file", errno);
    }
    struct stat existing { };
    const bool keepMode = ::stat(target.c_str(), &existing) == 0;
    const bool written = (!keepMode || ::fchmod(handle.Get(), existing.st_mode & 07777) == 0)
        && WriteAll(handle.Get(), bytes) && ::fsync(handle.Get()) == 0;
    const int writeError = errno;
    if (!handle.Close() || !written) {
        const int reason = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return fail("writing " + temporary.filename().string(), reason);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        return fail("replacing the file", reason);
    }
    SyncFolder(target.parent_path());
    return true;
}
