// productcheck: checks a product folder without a board.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/productcheck/ProductCheck.h"
#include "tools/ProgramVersion.h"

namespace {

// Printed to stdout for -h or --help. It goes to stderr, with exit status 2, when FOLDER is
// missing or begins with a dash.
constexpr const char* Usage =
    "Usage: productcheck [OPTIONS] FOLDER [SCRIPT...]\n"
    "Checks the product folder FOLDER without a board: loads Product.ini, the three list files\n"
    "and RamMapping.ini as the updater does, then follows every script section reachable from\n"
    "the main script and the Read ID script (Xs, Xf, and Xu for each revision of the revision\n"
    "list), and from each SCRIPT given (a script started as `updater SCRIPT`).\n"
    "Each problem is printed as FILE:LINE: MESSAGE (FILE alone when it concerns the whole file):\n"
    "  a key that no instruction has, an operand an instruction refuses, a file operand (Th, Le,\n"
    "  Lm, Tj with its .tdo and .mask) that does not exist, a called script or section that does\n"
    "  not exist, a key used twice in one section, a list file that is not a well-formed\n"
    "  enciphered list, a memory map whose BootExt checksum window is invalid, an Intel HEX\n"
    "  image or scan file with a line that is not a record, an Lm file that is not a serial\n"
    "  boot loader command file (its first wrong line, never its text), a component name of\n"
    "  the revision list that keeps a tab or a non-breaking space, an R line when no revision\n"
    "  of the revision list has its folder Rev<n> beside the script.\n"
    "Options:\n"
    "  -h, --help   this text\n"
    "  --version    the program's version\n"
    "Exit status: 0 no problem, 1 problems found, 2 FOLDER is not a product folder or the\n"
    "command line is wrong.\n";

}  // namespace

int main(int argc, char* argv[])
{
    // Whenever AnswerVersion reports that it handled the arguments, the program ends with status 0
    // before any check runs.
    if (AnswerVersion(argc, argv, "productcheck"))
        return 0;
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    // Only argv[1] is tested for options, so a first argument such as -v is a wrong command line.
    // Every argument after FOLDER is taken as a script, even one that begins with a dash.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(Usage, stderr);
        return 2;
    }
    // The constructor makes the folder absolute, so the folder in the summary and in paths outside
    // it is shown absolute.
    TProductCheck check(argv[1]);
    for (int i = 2; i < argc; ++i)
        check.AddScript(argv[i]);
    const TCheckResult result = check.Run();
    // Problems go to stdout, one per line; the one-line summary goes to stderr, which leaves
    // stdout holding problems only.
    for (const TProblem& problem : check.Problems())
        std::printf("%s\n", FormatProblem(problem, check.Folder()).c_str());
    if (result == TCheckResult::crCLEAN)
        std::fprintf(stderr, "%s: no problem found\n", check.Folder().string().c_str());
    else if (result == TCheckResult::crPROBLEMS)
        std::fprintf(stderr, "%zu problem(s) found\n", check.Problems().size());
    // The enum's values are the exit statuses 0, 1 and 2 given in the usage text.
    return static_cast<int>(result);
}
