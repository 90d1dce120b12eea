/*
 * Checks a product folder in a fixed order, collecting every fault in problems_. Run first
 * requires Product.ini and loads it; only if that succeeds are the three list files, the optional
 * RamMapping.ini and the scripts checked. Scripts are walked depth-first by Follow. CheckSection
 * loads one section, and CheckLine checks each key against the handler chain and its file operand.
 * CheckLine also gathers the Xf, Xs and Xu calls, which Follow then visits. visited_ stops a
 * section from being checked twice, and checkedFiles_ does the same for an image, command or scan
 * file.
 */
#include "tools/productcheck/ProductCheck.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/CryptedIniFile.h"
#include "files/CryptedStringList.h"
#include "instructions/IDList.h"
#include "instructions/MachineList.h"
#include "instructions/ScanCompanions.h"
#include "platform/ProductPath.h"
#include "platform/TextLines.h"
#include "records/IntelHex.h"
#include "handlers/HandlerChain.h"
#include "sequencer/MemoryMap.h"
#include "tools/productcheck/ContentChecks.h"
#include "tools/productcheck/ImageFileCheck.h"

namespace fs = std::filesystem;

namespace {

// The BootExt image the checksum window has to fit in.
constexpr std::uint32_t BootExtImageBytes = 32768;
// Positions of the window's bounds in the memory map.
constexpr std::size_t WindowEndIndex = 8;     // MAP_FUNC_BOOTEXT2MINI_END
constexpr std::size_t WindowStartIndex = 13;  // MAP_RAM_ITVECTORS_START

// Reads the whole file as raw bytes. It fails when the file never opened, which leaves bytes
// empty, or when badbit is set. Reaching the end of the file is the expected outcome, so only
// badbit counts as an error.
bool LoadFileBytes(const fs::path& file, std::string& bytes)
{
    std::ifstream stream(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad() && stream.is_open();
}

// The error_code overload keeps a missing or inaccessible path from throwing; any such error reads
// as false.
bool IsFile(const fs::path& path)
{
    std::error_code code;
    return fs::is_regular_file(path, code);
}

// Lowercases ASCII A to Z only, so every other byte, including non-ASCII, passes through
// unchanged: "MainScript" becomes "mainscript".
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Eight zero-padded uppercase hex digits after 0x, so 32768 gives "0x00008000". Sixteen bytes hold
// those ten characters and the terminator.
std::string Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// The 1-based line of a key in a section; 0 when the key is not there.
std::size_t KeyLineNumber(const TIniDocument& document, std::string_view section, std::string_view key)
{
    const auto names = document.KeyNames(section);
    const auto lines = document.KeyLines(section);
    // Names and lines are parallel lists. The match ignores case and the first match wins, so a
    // repeated key points at its first line. KeyLines is taken as 0-based, so +1 gives the 1-based
    // line that reports use.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (Lower(names[i]) == Lower(std::string(key)))
            return lines[i] + 1;
    }
    return 0;
}

// Why a list file is not what listcrypt writes; empty when it is. The loader reads a plain text
// file as an empty list and drops bytes after the last line end, so a file must also read back
// as exactly the lines it holds.
std::string ListFault(const fs::path& file)
{
    std::string bytes;
    if (!LoadFileBytes(file, bytes))
        return "it cannot be read";
    TCryptedStringList list;
    try {
        // When loading throws, the exception's message is the fault that is returned.
        list.LoadFromBytes(bytes, ListFileKey, file.filename().string());
    } catch (const std::exception& e) {
        return e.what();
    }
    // An empty file passes without the round trip. Otherwise the list is encoded again with the
    // same key and must give back the file byte for byte; any difference means the loader dropped
    // or ignored bytes.
    if (bytes.empty() || list.EncodeToBytes(ListFileKey) == bytes)
        return {};
    // No lines after a failed round trip is how a plain text file shows, since the loader reads it
    // as an empty list.
    if (list.Lines.empty())
        return "it reads as no line at all (plain text?)";
    return "it holds bytes that are not part of its lines";
}

// The same file reached by two references is checked once.
std::string Canonical(const fs::path& file)
{
    std::error_code code;
    const fs::path canonical = fs::weakly_canonical(file, code);
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
    // file that does not exist still gets a key. On error, the path as given is used instead.
    return (code ? file : canonical).string();
}

// A folder Rev<n> of any revision, in any letter case.
bool HasRevisionFolder(const fs::path& folder)
{
    std::error_code code;
    // An error from opening the folder or from stepping the iterator ends the scan, which then
    // yields false rather than throwing.
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code)) {
        const std::string name = Lower(entry->path().filename().string());
        // "rev12" and "REV3" match, but "rev" alone (size 3) and "rev1a" do not.
        if (entry->is_directory(code) && name.size() > 3 && name.starts_with("rev")
            && std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

}  // namespace

std::string FormatProblem(const TProblem& problem, const fs::path& folder)
{
    fs::path shown = problem.File.lexically_relative(folder);
    if (shown.empty() || shown == "." || *shown.begin() == "..")
        shown = problem.File;
    std::string text = shown.generic_string();
    if (problem.Line > 0)
        text += ":" + std::to_string(problem.Line);
    return text + ": " + problem.Message;
}

// The folder is made absolute and normalised so that lexically_relative in reports has a fixed
// base. A trailing separator leaves an empty filename: "/p/prod/" stays "/p/prod/" after
// normalising, and parent_path turns it into "/p/prod".
TProductCheck::TProductCheck(fs::path folder) : folder_(fs::absolute(folder).lexically_normal())
{
    if (!folder_.has_filename())
        folder_ = folder_.parent_path();
}

void TProductCheck::Report(const fs::path& file, std::size_t line, std::string message)
{
    problems_.push_back({file, line, std::move(message)});
}

TCheckResult TProductCheck::Run()
{
    // Problems from an earlier run are dropped before this one starts.
    problems_.clear();
    // A missing Product.ini is the only case reported as not a product folder.
    if (!IsFile(ResolveProductPath("Product.ini", folder_))) {
        Report(folder_, 0, "not a product folder: it holds no Product.ini");
        return TCheckResult::crNOT_A_PRODUCT;
    }
    // The lists, the memory map and the scripts all rely on what CheckProductFile loaded, so they
    // run only when it succeeds.
    if (CheckProductFile()) {
        CheckLists();
        CheckMemoryMap();
        CheckScripts();
    }
    return problems_.empty() ? TCheckResult::crCLEAN : TCheckResult::crPROBLEMS;
}

bool TProductCheck::CheckProductFile()
{
    const fs::path file = ResolveProductPath("Product.ini", folder_);
    std::string error;
    // productIni_ is kept only to find the lines of [INFO] keys when a problem is placed in
    // Product.ini.
    if (!LoadIniFile(file, productIni_, error)) {
        Report(file, 0, error);
        return false;
    }
    product_.SetProgramFolder(folder_);
    std::string message;
    if (!product_.LoadProduct(message) && product_.Product().DevFile.empty()) {
        Report(file, KeyLineNumber(productIni_, "INFO", "Version"), message);
        return false;
    }
    return true;
}

void TProductCheck::CheckLists()
{
    const fs::path productFile = ResolveProductPath("Product.ini", folder_);
    const TProductInfo& info = product_.Product();
    const struct {
        const char* key;
        fs::path file;
    } lists[] = {{"DevFile", info.DevFile}, {"RevFile", info.RevFile}, {"IDFile", info.IDFile}};
    // A missing list file is reported at its key in Product.ini. A file that fails the round trip
    // stops there, and only a well-formed file is parsed by its own loader.
    for (const auto& [key, file] : lists) {
        if (!IsFile(file)) {
            Report(productFile, KeyLineNumber(productIni_, "INFO", key),
                   std::string(key) + " names " + file.filename().string() + ", which does not exist");
            continue;
        }
        const std::string fault = ListFault(file);
        if (!fault.empty()) {
            Report(file, 0, "not a well-formed enciphered list: " + fault + "; make it with listcrypt encode");
            continue;
        }
        // The key chooses the content check: DevFile is parsed as the device list, RevFile goes to
        // the revision list check, and IDFile is parsed as the identifier list.
        if (std::string(key) == "DevFile") {
            TMachineList machines;
            if (!machines.LoadFromFile(file, ListFileKey))
                Report(file, 0, "the device list does not read: " + machines.Error());
        } else if (std::string(key) == "RevFile") {
            CheckRevisionList(file);
        } else if (std::string(key) == "IDFile") {
            TIDList ids;
            if (!ids.LoadFromFile(file, ListFileKey))
                Report(file, 0, "the identifier list does not read: " + ids.Error());
        }
    }
}

void TProductCheck::CheckMemoryMap()
{
    const fs::path file = ResolveProductPath("RamMapping.ini", folder_);
    // RamMapping.ini is optional: when it is absent, nothing here is checked.
    if (!IsFile(file))
        return;
    TIniDocument document;
    std::string error;
    if (!LoadIniFile(file, document, error)) {
        Report(file, 0, error);
        return;
    }
    // Only a key that is present with a value that is not a number is reported; a missing key is
    // no fault.
    for (const TMemoryMapKey& key : MemoryMapKeys) {
        if (document.ValueExists("INFO", key.Key) && !ParseInteger(document.ReadString("INFO", key.Key, "")))
            Report(file, KeyLineNumber(document, "INFO", key.Key),
                   std::string(key.Key) + " is not a number; the updater uses " + Hex8(key.Default));
    }
    // map is indexed by position in MemoryMapKeys, the same table whose entry gives the end key's
    // name below, so the two indexes above are positions in that table.
    const TMemoryMap map = LoadMemoryMap(file);
    const std::uint32_t start = map[WindowStartIndex];
    const std::uint32_t end = map[WindowEndIndex];
    const std::size_t line = KeyLineNumber(document, "INFO", MemoryMapKeys[WindowEndIndex].Key);
    // Both window faults are reported at the end key's line. The end < start test comes first, so
    // the unsigned subtraction after it cannot wrap. For example, start 0x2000 and end 0xA000 give
    // 0x8000 = 32768 and are reported, while end 0x9FFF gives 32767 and passes.
    if (end < start)
        Report(file, line,
               "the BootExt checksum window ends at " + Hex8(end) + ", before it starts at MAP_RAM_ITVECTORS_START "
                   + Hex8(start));
    else if (end - start >= BootExtImageBytes)
        Report(file, line,
               "the BootExt checksum window from " + Hex8(start) + " to " + Hex8(end)
                   + " is longer than the 32768-byte image");
}

void TProductCheck::CheckScripts()
{
    const fs::path productFile = ResolveProductPath("Product.ini", folder_);
    Follow({product_.StartScript(), "MAIN", {productFile, KeyLineNumber(productIni_, "INFO", "MainScript"), {}}});
    // A product may have no identification script (Read ID is then not offered), unless
    // Product.ini names one.
    const std::size_t readIDLine = KeyLineNumber(productIni_, "INFO", "ReadIDScript");
    // When ReadIDScript is named, its script is always followed, so a missing file is reported at
    // that key. When it is not named, the path that product_ gives is followed only if that file
    // exists.
    if (readIDLine > 0 || IsFile(product_.ReadIDScript()))
        Follow({product_.ReadIDScript(), "MAIN", {productFile, readIDLine, {}}});
    for (const fs::path& extra : extraScripts_) {
        const fs::path script = extra.is_absolute() ? extra : ResolveProductPath(extra.string(), folder_);
        Follow({script, "MAIN", {script, 0, {}}});
    }
}

void TProductCheck::Follow(const TCall& call)
{
    // The key is the canonical file plus the lowercased section, so [Main] and [MAIN], or one file
    // reached by two paths, are checked once. The entry is added before checking, so a section
    // that calls itself, directly or through a cycle, ends the recursion here.
    if (!visited_.emplace(Canonical(call.File), Lower(call.Section)).second)
        return;
    std::vector<TCall> calls;
    // All calls of a section are gathered before any is followed. Every line of a section is
    // therefore reported before the lines of the sections it calls, and those are visited
    // depth-first in call order.
    CheckSection(call, calls);
    for (const TCall& next : calls)
        Follow(next);
}

void TProductCheck::CheckSection(const TCall& call, std::vector<TCall>& calls)
{
    const fs::path shown = call.File.lexically_relative(folder_);
    if (!IsFile(call.File)) {
        // A missing file or a missing section is reported at the calling line, where the wrong
        // reference is. A file that does not parse is reported on itself.
        Report(call.Caller.File, call.Caller.Line, "script " + shown.generic_string() + " does not exist");
        return;
    }
    TIniDocument script;
    std::string error;
    if (!LoadIniFile(call.File, script, error)) {
        Report(call.File, 0, error);
        return;
    }
    if (!script.SectionExists(call.Section)) {
        Report(call.Caller.File, call.Caller.Line,
               "section [" + call.Section + "] does not exist in " + shown.generic_string());
        return;
    }
    // Lines are checked by index because CheckLine compares each key with the keys before it in
    // the section.
    const std::size_t count = script.KeyLines(call.Section).size();
    for (std::size_t index = 0; index < count; ++index)
        CheckLine(call, script, index, calls);
}

void TProductCheck::CheckLine(const TCall& call, const TIniDocument& script, std::size_t index,
                              std::vector<TCall>& calls)
{
    const auto names = script.KeyNames(call.Section);
    const std::size_t line = script.KeyLines(call.Section)[index] + 1;
    const std::string& key = names[index];
    const std::string operand = script.ReadString(call.Section, key, "");
    // Keys are compared with every earlier key, ignoring case, and only the first earlier match is
    // reported. Because ReadString looks up by name, operand here is also the first line's value.
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (Lower(names[earlier]) == Lower(key)) {
            Report(call.File, line,
                   "the key " + key + " is used again in [" + call.Section + "] (line "
                       + std::to_string(script.KeyLines(call.Section)[earlier] + 1)
                       + "): both lines run with the first one's operand");
            break;
        }
    }
    const TScriptLine scriptLine = TScriptLine::FromKey(key, operand);
    // An empty key gets only the duplicate check above.
    if (key.empty())
        return;
    // Every line other than an X line is checked against the handler chain and for a file operand,
    // and an R line also needs a revision folder.
    if (scriptLine.C1 != 'X') {
        CheckInstruction(call.File, line, key, operand);
        CheckFileOperand(call.File, line, scriptLine.C1, scriptLine.C2, operand);
        if (scriptLine.C1 == 'R')
            CheckRevisionFolders(call.File, line);
        return;
    }
    // X lines are calls. Xf runs another file's MAIN, resolved from this script's folder; Xs runs
    // the section of this same file that the operand names; Xu runs the script of every revision.
    // Any other X line adds no call and gets no further check.
    const TProblem caller{call.File, line, {}};
    if (scriptLine.C2 == 'f')
        calls.push_back({ResolveProductPath(operand, call.File.parent_path()), "MAIN", caller});
    else if (scriptLine.C2 == 's')
        calls.push_back({call.File, operand, caller});
    else if (scriptLine.C2 == 'u')
        CallRevisions(call, line, calls);
}

void TProductCheck::CheckInstruction(const fs::path& file, std::size_t line, const std::string& key,
                                     const std::string& operand)
{
    const TScriptLine scriptLine = TScriptLine::FromKey(key, operand);
    // No handler taking the line means that no instruction has this key. A non-empty Refusal from
    // the handler is reported exactly as it is worded.
    const THandlerEntry* handler = HandlerFor(scriptLine);
    if (handler == nullptr) {
        Report(file, line, scriptLine.InvalidInstruction() + ": no instruction has the key " + key);
        return;
    }
    if (const std::string refusal = handler->Refusal(scriptLine); !refusal.empty())
        Report(file, line, refusal);
}

void TProductCheck::CheckFileOperand(const fs::path& script, std::size_t line, char c1, char c2,
                                     const std::string& operand)
{
    // Th and Le name HEX images, with Le checked under the summed rules. Lm names a command file
    // and Tj a scan file; every other instruction has no file operand to check.
    const bool image = (c1 == 'T' && c2 == 'h') || (c1 == 'L' && c2 == 'e');
    const bool commandFile = c1 == 'L' && c2 == 'm';
    const bool scanFile = c1 == 'T' && c2 == 'j';
    if (!image && !commandFile && !scanFile)
        return;
    // The operand is resolved against the calling script's folder, not the product folder.
    const fs::path file = ResolveProductPath(operand, script.parent_path());
    if (!IsFile(file)) {
        Report(script, line,
               "file " + Quoted(operand) + " does not exist (looked for "
                   + file.lexically_relative(folder_).generic_string() + ")");
        return;
    }
    // A file that exists is checked once however many lines name it. A missing file returns
    // earlier, so it is reported at every line that names it.
    if (!checkedFiles_.insert(Canonical(file)).second)
        return;
    if (image)
        CheckImage(file, {.Summed = c2 == 'e'});
    else if (commandFile) {
        CheckCommandFile(file);
        // The .hex beside an Lm file is checked with the default rules, unless a Th or Le line
        // already checked it through the shared checkedFiles_.
        const auto source = CommandFileSource(file);
        if (source && checkedFiles_.insert(Canonical(*source)).second)
            CheckImage(*source, {});
    } else if (scanFile)
        CheckScanSet(script, line, file);
}

void TProductCheck::CheckImage(const fs::path& image, THexImageRules rules)
{
    if (auto problem = CheckImageFile(image, rules))
        problems_.push_back(std::move(*problem));
}

void TProductCheck::CheckScanSet(const fs::path& script, std::size_t line, const fs::path& scan)
{
    // The expected-data and mask paths come from ScanCompanions; the length message calls their
    // files .tdo and .mask.
    const TScanCompanions companions = ScanCompanions(scan.string());
    std::vector<std::string> scanLines;
    std::vector<std::string> expected;
    std::vector<std::string> mask;
    // complete is true only when all three files were read, so the lengths are compared only for a
    // full set. A companion that cannot be read counts as missing.
    bool complete = LoadTextLines(scan, scanLines);
    for (const auto& [path, lines] :
         {std::pair{fs::path(companions.Expected), &expected}, std::pair{fs::path(companions.Mask), &mask}}) {
        if (!IsFile(path) || !LoadTextLines(path, *lines)) {
            Report(script, line,
                   "the scan file's companion " + path.lexically_relative(folder_).generic_string()
                       + " does not exist");
            complete = false;
        }
    }
    // Lengths are reported once for the whole set: 100 scan lines with 100 .tdo lines and 99 .mask
    // lines gives one problem.
    if (complete && (expected.size() != scanLines.size() || mask.size() != scanLines.size()))
        Report(script, line,
               "the scan set's files differ in length: " + std::to_string(scanLines.size()) + " scan lines, "
                   + std::to_string(expected.size()) + " .tdo lines, " + std::to_string(mask.size()) + " .mask lines");
    // Each scan line must parse as a record. A fault is placed on the scan file itself and shows
    // at most the first 60 characters of the line.
    for (std::size_t i = 0; i < scanLines.size(); ++i) {
        HexRecord record;
        if (!ParseRecord(scanLines[i], record))
            Report(scan, i + 1, "not a scan record: " + scanLines[i].substr(0, 60));
    }
}

void TProductCheck::CallRevisions(const TCall& from, std::size_t line, std::vector<TCall>& calls)
{
    TCryptedIniFile* revisions = product_.RevisionFile();
    // Without a revision file, an Xu line adds no call.
    if (revisions == nullptr)
        return;
    // Each section of the revision list names a revision: section "3" becomes Rev3\script.ini
    // beside the calling script and is followed from MAIN. A section that is not a number is
    // reported at the Xu line and skipped.
    for (const std::string& section : revisions->Document().SectionNames()) {
        const auto number = ParseInteger(section);
        if (!number) {
            Report(from.File, line,
                   "revision [" + section + "] of " + product_.Product().RevFile.filename().string()
                       + " is not a number: this call never reaches it");
            continue;
        }
        const std::string reference = "Rev" + std::to_string(static_cast<std::int32_t>(*number)) + "\\script.ini";
        calls.push_back({ResolveProductPath(reference, from.File.parent_path()), "MAIN", {from.File, line, {}}});
    }
}

void TProductCheck::CheckCommandFile(const fs::path& file)
{
    std::string bytes;
    if (!LoadFileBytes(file, bytes)) {
        Report(file, 0, "cannot be read");
        return;
    }
    if (const auto fault = CommandFileFault(bytes))
        Report(file, fault->Line, fault->Message);
}

void TProductCheck::CheckRevisionList(const fs::path& file)
{
    const TCryptedIniFile* revisions = product_.RevisionFile();
    if (revisions == nullptr)
        return;
    // The faults come from the revision file that product_ loaded; file only gives the place where
    // they are reported.
    for (TContentFault& fault : RevisionListFaults(revisions->Document()))
        Report(file, fault.Line, std::move(fault.Message));
}

// R accepts a board only when the folder Rev<n> of its revision lies beside the script.
void TProductCheck::CheckRevisionFolders(const fs::path& script, std::size_t line)
{
    const TCryptedIniFile* revisions = product_.RevisionFile();
    if (revisions == nullptr)
        return;
    const std::vector<int> listed = ListedRevisions(revisions->Document());
    std::string numbers;
    // One listed revision with its folder beside the script is enough, and the method returns as
    // soon as it finds one. When none is found, numbers lists every revision that was checked, for
    // example "1, 2, 5".
    for (const int revision : listed) {
        std::error_code ignored;
        if (fs::is_directory(ResolveProductPath("Rev" + std::to_string(revision), script.parent_path()), ignored))
            return;
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(revision);
    }
    // When no revision is listed, a Rev<n> folder of any number beside the script is accepted.
    if (listed.empty() && HasRevisionFolder(script.parent_path()))
        return;
    const std::string revFile = product_.Product().RevFile.filename().string();
    const std::string where = "beside " + script.filename().string();
    Report(script, line,
           listed.empty()
               ? "R refuses every board: " + revFile + " lists no revision and there is no folder Rev<n> " + where
               : "R refuses every board: no folder Rev<n> " + where + " for the revisions of " + revFile + " ("
                   + numbers + ")");
}
