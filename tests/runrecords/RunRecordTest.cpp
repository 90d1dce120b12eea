// Whole unattended runs of the updater on the demo product against the simulated board: each
// way a run can end leaves one record with what the run found, in SQLite (named in
// "Updater.ini") and in PostgreSQL (named on the command line).

#include "tests/app/ProgramRun.h"
#include "tests/runrecords/RecordsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace {

using programrun::TBoardProcess;
using programrun::TProgram;
using programrun::TResult;

// Runs the built updater unattended on a copy of the demo product against a simulated board
// process, then opens the store and checks the record the run left. SQLite stores are named in
// Updater.ini and PostgreSQL stores with --records, and programs always get -s and -x.
// XDG_DATA_HOME is pointed into the test's work folder before any program starts, so the spool
// lands there. The spool and two-station tests use only PostgreSQL: one stops the shared server
// during a run, the other runs two updaters at once.
const fs::path BuiltDemoProduct = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";

// The file's SHA-256 as sha256sum(1) gives it.
QString Sha256Sum(const fs::path& file)
{
    // Takes only the first 64 characters, the hex digest, and ignores the file name that sha256sum
    // prints after it. A short read or failed popen gives an empty string.
    FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
    // 65 bytes, zeroed, so the 64 characters read stay null-terminated for fromLatin1.
    char digest[65] = {};
    const bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return read ? QString::fromLatin1(digest) : QString();
}

class RunRecordTest : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        // The spool of the programs started here stays in the test's folder.
        ::setenv("XDG_DATA_HOME", (work_.Path() / "data").c_str(), 1);
        programrun::CopyDemoProduct(BuiltDemoProduct, product_.Path(), UPDATER_PROGRAM);
        if (GetParam() == TBackend::PostgreSQL) {
            ASSERT_EQ(SharedPostgres().Failure(), "");
            store_ = FreshPostgresStore();
        } else {
            // The SQLite store lives in the work folder and is shared by every case of the test.
            store_ = (work_.Path() / "records.sqlite").string();
        }
    }

    // The link settings, and the store where SQLite is named: in the same [Config].
    void WriteSettings(const std::string& config) const
    {
        // The Records line uses CRLF like the rest of the file and follows the link settings
        // directly.
        const std::string records = GetParam() == TBackend::SQLite ? "Records=" + store_ + "\r\n" : "";
        product_.Write("Updater.ini", config + records);
    }

    std::unique_ptr<TProgram> Start(std::vector<std::string> arguments) const
    {
        if (GetParam() == TBackend::PostgreSQL) {
            arguments.push_back("--records=" + store_);
        }
        // -s and -x always come after the script and --records arguments.
        arguments.insert(arguments.end(), {"-s", "-x"});
        return std::make_unique<TProgram>(product_.Path() / "updater", arguments, work_.Path());
    }

    TTempFolder product_{"records-run-product"};
    TTempFolder work_{"records-run-work"};
    std::string store_;
};

TEST_P(RunRecordTest, EachEndingLeavesOneRecord)
{
    struct TCase {
        const char* name;
        std::vector<std::string> board;  // options of the simulated board; none: no board
        std::string settings;            // of "Updater.ini" when there is no board
        std::string script;              // empty: the product's own
        int signal;                      // sent once "waiting" was printed
        QString outcome;
        // A run the program ends has no result of its own when the end comes before the
        // sequencer took the stop: any text then.
        QString result;
        QString cause;
    };
    // The signal case's script; the test waits for its "waiting" output before it sends the
    // signal.
    const std::string waiting = "[MAIN]\r\n#p=waiting\r\n\xA3=600000\r\n";
    // A path that does not exist, so opening the port fails and the record's cause carries the
    // system's error text.
    const std::string missingPort = "/dev/updater-no-such-port";
    const std::vector<TCase> cases{
        {"completed", {}, "", "", 0, OutcomeCompleted, "Program operation completed", ""},
        {"failed with cause",
         {"none"},
         "[Config]\r\nCOMPort=" + missingPort + "\r\nConType=1\r\n",
         "",
         0,
         OutcomeFailed,
         "Unable to open selected port.\r\nPlease check settings in the Port/Setup menu, and that\r\n"
         "no other program is using the port.",
         QString::fromStdString("Serial port " + missingPort + ": No such file or directory")},
        {"stopped",
         {"--silent"},
         "",
         "[MAIN]\r\n%f=p\r\n%p=12000\r\n",
         0,
         OutcomeStopped,
         "Process aborted by user.",
         ""},
        {"ended by a signal", {}, "", waiting, SIGTERM, OutcomeSignal, "", "ended by a termination signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TBoardProcess> board;
        // A board list of exactly {"none"} means no board process, and the case's own settings are
        // written instead.
        if (c.board == std::vector<std::string>{"none"}) {
            WriteSettings(c.settings);
        } else {
            board = std::make_unique<TBoardProcess>(BOARDSIM_PROGRAM, c.board);
            ASSERT_NE(board->Port(), 0);
            WriteSettings(programrun::TcpSettings(board->Port()));
        }
        std::vector<std::string> arguments;
        if (!c.script.empty()) {
            work_.Write("run.ini", c.script);
            arguments.push_back("run.ini");
        }
        // Taken before the program starts, so records of earlier cases in the same store start
        // before it and are skipped.
        const QString before = RecordTimeNow();
        const auto program = Start(arguments);
        if (c.signal != 0) {
            ASSERT_TRUE(program->WaitForOutput("waiting\n"));
            program->Signal(c.signal);
        }
        const TResult run = program->Wait();
        // A run whose record was stored prints no "Run record" line.
        EXPECT_EQ(run.out.find("Run record"), std::string::npos) << run.out;

        TRecordStore store(QString::fromStdString(store_));
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        TRecordFilter filter;
        // The From filter takes a day, the first 10 characters of the timestamp, so it narrows
        // coarsely and the lambda below picks this run's record.
        filter.From = before.left(10);
        const auto records = store.Find(filter, error);
        ASSERT_TRUE(records.has_value()) << error.toStdString();
        const auto record = std::find_if(records->begin(), records->end(),
                                         [&](const TRunRecord& r) { return r.StartTime >= before; });
        ASSERT_NE(record, records->end());
        // The first record at or after before must also be the last one returned: exactly one
        // record for the run.
        EXPECT_EQ(records->end() - record, 1) << "one record for the run";
        EXPECT_EQ(record->Outcome, c.outcome);
        if (!c.result.isEmpty()) {
            EXPECT_EQ(record->Result, c.result);
        }
        EXPECT_EQ(record->Cause, c.cause);
        // Must equal the status the process actually returned, including when it was ended by a
        // signal.
        EXPECT_EQ(record->ExitStatus, run.status) << run.out;
        EXPECT_LE(record->StartTime, record->EndTime);
        EXPECT_EQ(record->Product, "Demo Board Updater");
        EXPECT_EQ(record->ProductVersion, "1.00");
        EXPECT_FALSE(record->Host.isEmpty());
        // None of these runs sets a remote index.
        EXPECT_FALSE(record->RemoteIndex.has_value());
        if (board) {
            EXPECT_EQ(record->Link, "Communication : TCP (127.0.0.1:" + QString::number(board->Port()) + ")");
        } else {
            EXPECT_EQ(record->Link, QString::fromStdString("Communication : " + missingPort));
        }
        // The record names the script actually run: the product's own, or run.ini from the work
        // folder.
        const fs::path script = c.script.empty() ? product_.Path() / "script.ini" : work_.Path() / "run.ini";
        EXPECT_EQ(record->Script, QString::fromStdString(script.string()));
    }
}

// The demo board answers as the simulated board is told; every file sent is named with its
// digest and instruction.
TEST_P(RunRecordTest, CompletedRunNamesTheBoardAndEachFileSent)
{
    TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    WriteSettings(programrun::TcpSettings(board.Port()));
    const TResult run = Start({})->Wait();
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // The store is fresh, so this run's record is its only one.
    const auto records = AllRecords(store_);
    ASSERT_EQ(records.size(), 1u);
    const TRunRecord& record = records.front();
    EXPECT_EQ(record.DeviceType, 7);
    EXPECT_EQ(record.DeviceId, "021CB801000000A2");
    EXPECT_EQ(record.BoardRevision, 1);
    // Files in the order the run sent them, with digests computed here from the copied product
    // files.
    const std::vector<TSentFile> expected{
        {QString::fromStdString((product_.Path() / "BootExt.hex").string()), Sha256Sum(product_.Path() / "BootExt.hex"),
         "Le=BootExt.hex"},
        {QString::fromStdString((product_.Path() / "Firmware.hex").string()),
         Sha256Sum(product_.Path() / "Firmware.hex"), "Th=Firmware.hex"},
    };
    EXPECT_EQ(record.Files, expected);
    // Guards against both digests being empty, which would let the list comparison pass if
    // sha256sum could not run.
    EXPECT_EQ(record.Files.front().Sha256.size(), 64);
}

// The server is down at the end of a run: the run's status stands, one line says where the
// record waits, and the next run sends it along with its own.
TEST(RunRecordSpoolTest, RecordOfARunWhileTheServerIsDownGoesWithTheNextRun)
{
    EnsureCoreApplication();
    ASSERT_EQ(SharedPostgres().Failure(), "");
    const std::string store = FreshPostgresStore();
    TTempFolder product("records-spool-product");
    TTempFolder work("records-spool-work");
    ::setenv("XDG_DATA_HOME", (work.Path() / "data").c_str(), 1);
    programrun::CopyDemoProduct(BuiltDemoProduct, product.Path(), UPDATER_PROGRAM);
    TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    product.Write("Updater.ini", programrun::TcpSettings(board.Port()));
    const auto run = [&] {
        return TProgram(product.Path() / "updater", {"--records=" + store, "-s", "-x"}, work.Path()).Wait();
    };

    // Stopped before the run, so its record cannot be stored when the run ends.
    ASSERT_TRUE(SharedPostgres().Stop());
    const TResult whileDown = run();
    // The run still exits 0; a record that could not be stored does not change the status.
    EXPECT_EQ(whileDown.status, 0) << whileDown.out;
    // The spool path follows XDG_DATA_HOME: <data>/updater/record-spool.sqlite.
    const std::string spool = (work.Path() / "data" / "updater" / "record-spool.sqlite").string();
    const std::string line = "; it waits in " + spool + " for the next run\n";
    // find equal to rfind means the not-stored line is the only "Run record" line printed.
    EXPECT_EQ(whileDown.out.find("Run record not stored in postgresql://postgres@/"), whileDown.out.rfind("Run record"))
        << whileDown.out;
    EXPECT_NE(whileDown.out.find(line), std::string::npos) << whileDown.out;

    ASSERT_TRUE(SharedPostgres().Start());
    const TResult next = run();
    EXPECT_EQ(next.status, 0) << next.out;
    // The next run sends the spooled record along with its own and prints nothing about records.
    EXPECT_EQ(next.out.find("Run record"), std::string::npos) << next.out;
    const auto records = AllRecords(store);
    ASSERT_EQ(records.size(), 2u);
    // Distinct run ids: the spooled run and this one, with no duplicate.
    EXPECT_NE(records[0].RunId, records[1].RunId);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunRecordTest, Backends, BackendName);

// Two stations' updaters end their runs at the same moment against one server.
TEST(RunRecordStationsTest, TwoUpdatersAtOnceOnOneServer)
{
    EnsureCoreApplication();
    ASSERT_EQ(SharedPostgres().Failure(), "");
    const std::string store = FreshPostgresStore();
    TTempFolder work("records-two-work");
    ::setenv("XDG_DATA_HOME", (work.Path() / "data").c_str(), 1);
    std::vector<std::unique_ptr<TTempFolder>> products;
    std::vector<std::unique_ptr<TBoardProcess>> boards;
    std::vector<std::unique_ptr<TProgram>> programs;
    for (int i = 0; i < 2; ++i) {
        products.push_back(std::make_unique<TTempFolder>("records-two-product"));
        boards.push_back(std::make_unique<TBoardProcess>(BOARDSIM_PROGRAM, std::vector<std::string>{}));
        ASSERT_NE(boards.back()->Port(), 0);
        programrun::CopyDemoProduct(BuiltDemoProduct, products.back()->Path(), UPDATER_PROGRAM);
        products.back()->Write("Updater.ini", programrun::TcpSettings(boards.back()->Port()));
    }
    // Boards and products are all ready before either program starts, so the two runs overlap.
    for (const auto& product : products) {
        programs.push_back(std::make_unique<TProgram>(
            product->Path() / "updater", std::vector<std::string>{"--records=" + store, "-s", "-x"}, work.Path()));
    }
    // The programs are waited on in turn; both keep running while the first is awaited.
    for (const auto& program : programs) {
        EXPECT_EQ(program->Wait().status, 0);
    }
    const auto records = AllRecords(store);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].RunId, records[1].RunId);
    // The links differ because each updater talks to its own board port.
    EXPECT_NE(records[0].Link, records[1].Link);
}

}  // namespace
