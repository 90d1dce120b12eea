#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/IniFile.h"
#include "records/HexImageCheck.h"
#include "sequencer/ProductFiles.h"

// One fault found in a product folder. Line is 1-based; 0 when the fault is the whole file's.
struct TProblem {
    std::filesystem::path File;
    std::size_t Line = 0;
    std::string Message;
};

// "file:line: message", the file named from the product folder when it lies inside it.
[[nodiscard]] std::string FormatProblem(const TProblem& problem, const std::filesystem::path& folder);

enum class TCheckResult { crCLEAN = 0, crPROBLEMS = 1, crNOT_A_PRODUCT = 2 };

// Checks a product folder without a board: loads it as the updater does, then follows every
// script reachable from the main script and the Read ID script (and from any script added)
// and asks the handler chain about each line.
class TProductCheck {
public:
    explicit TProductCheck(std::filesystem::path folder);

    // Another script to follow from its MAIN section, as `updater SCRIPT` would run it.
    void AddScript(const std::filesystem::path& script) { extraScripts_.push_back(script); }

    [[nodiscard]] TCheckResult Run();
    [[nodiscard]] const std::vector<TProblem>& Problems() const { return problems_; }
    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

private:
    // Where a script section is called from, for the problem when it cannot be followed.
    struct TCall {
        std::filesystem::path File;
        std::string Section;
        TProblem Caller;
    };

    void Report(const std::filesystem::path& file, std::size_t line, std::string message);
    [[nodiscard]] bool CheckProductFile();
    void CheckLists();
    void CheckMemoryMap();
    void CheckScripts();
    // Checks a section once, then the sections it calls, in the order they are called.
    void Follow(const TCall& call);
    void CheckSection(const TCall& call, std::vector<TCall>& calls);
    void CheckLine(const TCall& call, const TIniDocument& script, std::size_t index, std::vector<TCall>& calls);
    void CheckInstruction(const std::filesystem::path& file, std::size_t line, const std::string& key,
                          const std::string& operand);
    void CheckFileOperand(const std::filesystem::path& script, std::size_t line, char c1, char c2,
                          const std::string& operand);
    void CheckImage(const std::filesystem::path& image, THexImageRules rules);
    void CheckScanSet(const std::filesystem::path& script, std::size_t line, const std::filesystem::path& scan);
    // Content checks, each in its own function: the command file of Lm, the component names of
    // the revision list, and the revision folders that R needs.
    void CheckCommandFile(const std::filesystem::path& file);
    void CheckRevisionList(const std::filesystem::path& file);
    void CheckRevisionFolders(const std::filesystem::path& script, std::size_t line);
    void CallRevisions(const TCall& from, std::size_t line, std::vector<TCall>& calls);

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> extraScripts_;
    TProductFiles product_;
    TIniDocument productIni_;
    std::set<std::pair<std::string, std::string>> visited_;
    std::set<std::string> checkedFiles_;
    std::vector<TProblem> problems_;
};
