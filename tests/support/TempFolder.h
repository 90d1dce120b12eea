#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

// A fresh folder under the system's temporary folder, removed at the end of the test. Plain
// C++, header only: tests that do not link Qt use it too.
class TTempFolder {
public:
    explicit TTempFolder(std::string_view name)
        : path_(std::filesystem::temp_directory_path()
                / (std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TTempFolder()
    {
        std::error_code code;
        std::filesystem::remove_all(path_, code);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

    void Write(const std::filesystem::path& name, std::string_view bytes) const
    {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    [[nodiscard]] std::string Read(const std::filesystem::path& name) const
    {
        std::ifstream stream(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};
