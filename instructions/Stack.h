#pragma once

#include "platform/IniFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The nesting of script sections while a script runs. Each frame is one section of one script
// file and the index of its next line; the bottom frame (normally section MAIN of the main
// script) is never popped.
//
// A section's lines, each with the operand of the first line of its key, are read in one pass
// when its frame is pushed, and read again from the file when the frame becomes the top after a
// pop; taking a line costs the same whatever the section's size. A section that holds one key
// twice therefore runs the first line's operand twice.
class TStack {
public:
    using TFolderNotification = std::function<void(const std::string&)>;

    // Forgets the folder notification and every frame.
    void Clear();
    // Called with the folder (ending in "/") of every file pushed.
    void SetFolderNotification(TFolderNotification notification);

    // False, changing nothing, when the file does not exist or cannot be read (see LastError).
    // A section missing from the file has no lines: its first Next returns false.
    [[nodiscard]] bool Push(const std::string& file, const std::string& section);
    // False, changing nothing, when only the bottom frame is left. The frame below continues
    // with the line after its call.
    [[nodiscard]] bool Pop();
    // The next line of the top section; false at its end or on an empty stack.
    [[nodiscard]] bool Next(std::string& key, std::string& operand);

    // Of the top frame; empty on an empty stack. The file is the full path that was opened.
    [[nodiscard]] std::string CurrentFile() const;
    [[nodiscard]] std::string CurrentSection() const;
    // The 1-based file line of the line Next gave last from the top frame; 0 when none.
    [[nodiscard]] std::uint32_t CurrentLine() const;
    [[nodiscard]] std::int32_t Depth() const { return static_cast<std::int32_t>(frames_.size()); }
    [[nodiscard]] const std::string& LastError() const { return lastError_; }

private:
    struct TFrame {
        std::string file;
        std::string section;
        TIniSectionLines lines;
        std::size_t position = 0;
    };

    std::vector<TFrame> frames_;
    TFolderNotification folderNotification_;
    std::string lastError_;
};
