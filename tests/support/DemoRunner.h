#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/DeviceTypeChooser.h"
#include "tests/support/HeadlessRunner.h"

// A headless runner whose program folder holds the demo product as an installation has it:
// the product and memory-map files, the scripts, the revision folder, the three lists
// enciphered, and the images the build made; its link settings point at the simulated board.
// The device type dialog always answers 8.
class TDemoRunner {
public:
    explicit TDemoRunner(boardsim::TBoardConfig board,
                         boardsim::TTransportKind transport = boardsim::TTransportKind::tkPty);

    THeadlessRunner& operator*() { return *runner_; }
    THeadlessRunner* operator->() { return runner_.get(); }

    // Runs the lines as section MAIN of a script in the product folder. A key names one line of
    // a section (the first line with that key gives the operand), so repeated instructions are
    // told apart by a digit: Ue1, Ue2.
    THeadlessRunner::TRunResult Run(const std::string& lines,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The status lines of the last run.
    [[nodiscard]] const std::vector<std::string>& Lines() const { return runner_->Display(); }

private:
    class TFixedChooser : public TDeviceTypeChooser {
    public:
        void SetMachineList(const TMachineList&) override { }
        std::uint16_t ChooseDeviceType() override { return 8; }
    };

    TFixedChooser chooser_;
    std::unique_ptr<THeadlessRunner> runner_;
};

// The demo product's sources, and the folder of the binaries its images were made from.
const std::filesystem::path& DemoProductSource();
const std::filesystem::path& DemoImageBinaries();
