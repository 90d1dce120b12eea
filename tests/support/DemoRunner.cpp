/*
 * Builds a headless runner whose temporary folder holds the demo product as an installation has
 * it, then loads that product. The constructor copies the product, memory-map and script files and
 * the Rev1 folder from the source tree, copies whichever images the build produced, and enciphers
 * the three plain lists into .lst files. It then loads the product and writes back the link
 * settings the runner had set. The folder helpers each build their path once in a function-local
 * static and hand out a reference to it. Run wraps the given lines in a MAIN section, writes them
 * to test.ini and runs that script.
 */
#include "tests/support/DemoRunner.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/CryptedStringList.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so a CRLF file keeps its trailing '\r' on each line. Empty lines are
// dropped, and a file that cannot be opened gives an empty list.
std::vector<std::string> PlainLines(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The build's copy of the demo folder, where the images are made, as opposed to DemoProductSource,
// which is the source tree.
const fs::path& BuiltDemoProduct()
{
    static const fs::path folder = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";
    return folder;
}

}  // namespace

const fs::path& DemoProductSource()
{
    static const fs::path folder = fs::path(UPDATER_SOURCE_DIR) / "examples" / "demo-product";
    return folder;
}

const fs::path& DemoImageBinaries()
{
    static const fs::path folder = fs::path(UPDATER_BINARY_DIR) / "examples" / "images";
    return folder;
}

TDemoRunner::TDemoRunner(boardsim::TBoardConfig board, boardsim::TTransportKind transport)
{
    board.Transport = transport;
    runner_ = std::make_unique<THeadlessRunner>(board);
    const fs::path folder = runner_->Folder();
    for (const char* name : {"Product.ini", "RamMapping.ini", "ReadID.ini", "script.ini"})
        fs::copy_file(DemoProductSource() / name, folder / name);
    fs::copy(DemoProductSource() / "Rev1", folder / "Rev1");
    // The images are copied only if the build made them, so a build without them still gives a
    // product folder, just one without those files.
    for (const char* image : {"Firmware.hex", "BootExt.hex"})
        if (fs::exists(BuiltDemoProduct() / image))
            fs::copy_file(BuiltDemoProduct() / image, folder / image);
    // Each list is read from its plain .lst.txt source and saved enciphered with ListFileKey under
    // the .lst name, e.g. Dev.lst.txt becomes Dev.lst.
    for (const char* list : {"Dev", "Rev", "ID"}) {
        TCryptedStringList lines;
        lines.Lines = PlainLines(DemoProductSource() / (std::string(list) + ".lst.txt"));
        lines.SaveToFile(folder / (std::string(list) + ".lst"), ListFileKey);
    }
    TProductFiles& product = runner_->Sequencer().Product();
    // The link settings the runner chose for the simulated board are copied before LoadProduct, so
    // they can be written back afterwards over whatever the product files set.
    const TLinkSettings link = product.LinkSettings();
    // A product that fails to load throws, with the sequencer's own result message attached.
    if (!runner_->Sequencer().LoadProduct())
        throw std::runtime_error("demo product: " + runner_->Sequencer().ResultMessage());
    // Naming a serial port selects the serial link: the type goes back after it.
    product.SetCOMPort(link.COMPort);
    product.SetConType(link.ConType);
    product.SetRemoteIP(link.RemoteIP);
    product.SetRemotePort(link.RemotePort);
    product.SetLocalPort(link.LocalPort);
    // The sequencer keeps a pointer to chooser_; runner_ is declared after chooser_, so it is
    // destroyed first and never outlives it.
    runner_->Sequencer().SetDeviceTypeChooser(&chooser_);
}

THeadlessRunner::TRunResult TDemoRunner::Run(const std::string& lines, std::chrono::milliseconds timeout)
{
    // Each call overwrites the same test.ini, so only the latest script is kept on disk.
    return runner_->RunScript(runner_->WriteFile("test.ini", "[MAIN]\n" + lines), timeout);
}
