/*
 * Keeps the running script's section frames in a vector whose back is the top. Push turns the name
 * into a full path, reads the section and appends a frame with its cursor at 0. Next hands out the
 * top frame's lines by advancing that cursor. Pop drops the top and refreshes the caller's lines
 * from disk while keeping its cursor.
 */
#include "instructions/Stack.h"

#include "platform/ProductPath.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Relative names are made absolute so that the folder handed on is never empty.
fs::path FullPath(const std::string& file)
{
    const fs::path resolved = ResolveProductPath(file);
    std::error_code code;
    const fs::path absolute = fs::absolute(resolved, code);
    // When the absolute form cannot be had, the resolved path is used as it is, without
    // normalizing, rather than failing.
    return code ? resolved : absolute.lexically_normal();
}

std::string FolderOf(const fs::path& file)
{
    std::string folder = file.parent_path().string();
    // The slash is added only when missing: "/a/b/x.ini" gives "/a/b/".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool ReadSection(const fs::path& file, const std::string& section, TIniSectionLines& lines, std::string& error)
{
    std::string text;
    if (!ReadTextFile(file, text, error)) {
        return false;
    }
    lines = ReadSectionLines(text, section);
    return true;
}

}  // namespace

void TStack::Clear()
{
    folderNotification_ = nullptr;
    frames_.clear();
}

void TStack::SetFolderNotification(TFolderNotification notification)
{
    folderNotification_ = std::move(notification);
}

bool TStack::Push(const std::string& file, const std::string& section)
{
    const fs::path path = FullPath(file);
    TIniSectionLines lines;
    // A read failure leaves its text in lastError_, and no frame is added.
    if (!ReadSection(path, section, lines, lastError_)) {
        return false;
    }
    frames_.push_back(TFrame{path.string(), section, std::move(lines), 0});
    if (folderNotification_) {
        // The frame is pushed before the notification, so CurrentFile already names the new file
        // while the notification runs.
        folderNotification_(FolderOf(path));
    }
    return true;
}

bool TStack::Pop()
{
    if (frames_.size() <= 1) {
        return false;
    }
    frames_.pop_back();
    // The caller's file is read again; should it have gone meanwhile, the copy read at its push
    // still gives the rest of the caller's lines.
    TFrame& top = frames_.back();
    TIniSectionLines reread;
    std::string error;
    // The cursor is kept. An error here is dropped rather than stored in lastError_.
    if (ReadSection(top.file, top.section, reread, error)) {
        top.lines = std::move(reread);
    }
    return true;
}

bool TStack::Next(std::string& key, std::string& operand)
{
    if (frames_.empty()) {
        return false;
    }
    TFrame& top = frames_.back();
    if (top.position >= top.lines.Keys.size()) {
        return false;
    }
    key = top.lines.Keys[top.position];
    operand = top.lines.Values[top.lines.ValueIndex[top.position]];
    ++top.position;
    return true;
}

std::string TStack::CurrentFile() const
{
    return frames_.empty() ? std::string() : frames_.back().file;
}

std::string TStack::CurrentSection() const
{
    return frames_.empty() ? std::string() : frames_.back().section;
}

std::uint32_t TStack::CurrentLine() const
{
    if (frames_.empty())
        return 0;
    const TFrame& top = frames_.back();
    // The cursor points past the line Next gave, so position 3 reads LineNumbers[2]. The upper
    // test covers a reread that shortened the section.
    if (top.position == 0 || top.position > top.lines.LineNumbers.size())
        return 0;
    return top.lines.LineNumbers[top.position - 1];
}
