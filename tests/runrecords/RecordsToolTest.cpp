// updater-records against a small store of known records, SQLite and PostgreSQL alike:
// the filters pick the right runs, one run is shown whole, and the exports carry every field.

#include "runrecords/RecordStore.h"
#include "tests/runrecords/RecordsTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace {

// Runs the updater-records program at RECORDS_PROGRAM through popen and checks its exit status and
// standard output. Each parameterised test first fills a fresh SQLite file or PostgreSQL database
// with the four records of KnownRecords, then passes that store as the program's first argument.
// List output is reduced to an ordered list of run ids by RunIds, while show and export output are
// compared byte for byte. Standard error is discarded, so exit statuses alone tell the refusals
// apart.
struct TToolResult {
    // Stays -1 when popen fails or the child did not exit normally.
    int status = -1;
    std::string out;
};

TToolResult RunTool(const std::string& arguments)
{
    TToolResult result;
    // The arguments go into a shell command unchanged, so callers quote whatever needs quoting.
    const std::string command = std::string(RECORDS_PROGRAM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    // Reads in 4096-byte chunks until end of file, so output of any length is kept whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A child killed by a signal gives -1, the same as a failed popen.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The first word of each line: the run ids of a list.
std::vector<std::string> RunIds(const std::string& list)
{
    std::vector<std::string> ids;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        // A line with no space yields the whole line; empty output yields an empty list, as the
        // case matching nothing expects.
        ids.push_back(line.substr(0, line.find(' ')));
    }
    return ids;
}

// Four records that differ in device, day, product, outcome and remote index, so each filter below
// selects a known subset. They are listed in start-time order, the order every output is expected
// in.
std::vector<TRunRecord> KnownRecords()
{
    TRunRecord first = SampleRecord("r1", "00000000000000A1");
    // One millisecond before midnight UTC, so r1 belongs to the earlier day only if day bounds are
    // taken whole and in UTC.
    first.StartTime = "2026-11-30T23:59:59.999Z";
    first.Outcome = OutcomeCompleted;
    first.Result = "Program operation completed";
    first.Cause.clear();
    first.ExitStatus = 0;
    TRunRecord second = SampleRecord("r2", "00000000000000A2");
    TRunRecord third = SampleRecord("r3", "00000000000000A1");
    third.StartTime = "2026-12-02T00:00:00.000Z";
    third.Product = "Other";
    third.Outcome = OutcomeStopped;
    third.Files.clear();
    TRunRecord fourth = SampleRecord("r4", "00000000000000A3");
    fourth.StartTime = "2026-12-03T12:00:00.000Z";
    fourth.Outcome = OutcomeSignal;
    // The absent remote index shows as an empty CSV field in the export test.
    fourth.RemoteIndex.reset();
    return {first, second, third, fourth};
}

class RecordsToolTest : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        if (GetParam() == TBackend::PostgreSQL) {
            ASSERT_EQ(SharedPostgres().Failure(), "");
            store_ = FreshPostgresStore();
        } else {
            // The same file name in every test is fine, because each test gets its own folder_.
            store_ = (folder_.Path() / "known.sqlite").string();
        }
        TRecordStore store(QString::fromStdString(store_));
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        for (const TRunRecord& record : KnownRecords()) {
            ASSERT_TRUE(store.Insert(record, error)) << error.toStdString();
        }
    }

    // The store path is single-quoted for the shell, and the arguments follow it unquoted.
    TToolResult Tool(const std::string& arguments) const { return RunTool("'" + store_ + "' " + arguments); }

    TTempFolder folder_{"records-tool"};
    std::string store_;
};

TEST_P(RecordsToolTest, FiltersPickTheirRuns)
{
    // An empty argument list returns every run, and a filter given without "list" behaves the same
    // as with it, so list is the default command.
    const struct {
        std::string arguments;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {"r1", "r2", "r3", "r4"}},
        {"list --device=00000000000000A1", {"r1", "r3"}},
        {"--product=Other", {"r3"}},
        {"--result=failed", {"r2"}},
        {"--result=signal", {"r4"}},
        // Both days whole, in UTC.
        {"--from=2026-12-01 --to=2026-12-02", {"r2", "r3"}},
        {"--to=2026-11-30", {"r1"}},
        {"--device=00000000000000A1 --from=2026-12-01", {"r3"}},
        {"--device=nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TToolResult result = Tool(c.arguments);
        // A filter that matches nothing still exits 0, with empty output.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(RunIds(result.out), c.ids) << result.out;
    }
}

TEST_P(RecordsToolTest, ShowsOneRunWhole)
{
    const TToolResult shown = Tool("show r2");
    EXPECT_EQ(shown.status, 0);
    // One field per line, then one line per file as instruction, digest and path, in the order
    // recorded; the product is compared as its UTF-8 bytes.
    EXPECT_EQ(shown.out,
              "run_id: r2\n"
              "start_time: 2026-12-01T08:00:00.000Z\n"
              "end_time: 2026-12-01T08:00:42.500Z\n"
              "host: station-1\n"
              "remote_index: 3\n"
              "link: TCP 127.0.0.1:10500\n"
              "device_type: 7\n"
              "device_id: 00000000000000A2\n"
              "board_revision: 1\n"
              "product: D\xC3\xA9mo, \"board\"\n"
              "product_version: 1.02\n"
              "script: /opt/demo/script.ini\n"
              "outcome: failed\n"
              "result: Too many transmission errors. Please check your cable.\n"
              "cause: TCP 127.0.0.1:10500: the board closed the connection\n"
              "exit_status: 1\n"
              "file: Le=BootExt.hex "
                  + std::string(64, 'a')
                  + " /opt/demo/BootExt.hex\n"
                    "file: Th=Firmware.hex "
                  + std::string(64, 'b') + " /opt/demo/Firmware.hex\n");
    // An unknown run id exits with 1.
    EXPECT_EQ(Tool("show nobody").status, 1);
}

TEST_P(RecordsToolTest, ExportsCsvAndJsonLines)
{
    // Only r4 matches "signal". The CSV has CRLF line ends and quotes the product because it holds
    // a comma, doubling its inner quotes. The missing remote index is an empty field, and the
    // files are joined with "; ".
    const TToolResult csv = Tool("export csv --result=signal");
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out,
              "run_id,start_time,end_time,host,remote_index,link,device_type,device_id,board_revision,"
              "product,product_version,script,outcome,result,cause,exit_status,files\r\n"
              "r4,2026-12-03T12:00:00.000Z,2026-12-01T08:00:42.500Z,station-1,,TCP 127.0.0.1:10500,7,"
              "00000000000000A3,1,\"D\xC3\xA9mo, \"\"board\"\"\",1.02,/opt/demo/script.ini,signal,"
              "Too many transmission errors. Please check your cable.,"
              "TCP 127.0.0.1:10500: the board closed the connection,1,"
              "Le=BootExt.hex "
                  + std::string(64, 'a') + " /opt/demo/BootExt.hex; Th=Firmware.hex " + std::string(64, 'b')
                  + " /opt/demo/Firmware.hex\r\n");

    const TToolResult json = Tool("export jsonl");
    EXPECT_EQ(json.status, 0);
    std::vector<TRunRecord> exported;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);) {
        // Each JSON line is parsed back into a record, so equality with KnownRecords shows that no
        // field is lost or changed on either backend.
        exported.push_back(RunRecordFromJson(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()));
    }
    EXPECT_EQ(exported, KnownRecords());
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsToolTest, Backends, BackendName);

TEST(RecordsToolCommandLineTest, RefusesWhatItCannotDo)
{
    const TTempFolder folder("records-tool-cli");
    const std::string missing = (folder.Path() / "missing.sqlite").string();
    // A store that cannot be opened gives 3.
    EXPECT_EQ(RunTool(missing).status, 3);
    // Reading makes no store where there was none.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // These give 2 even though the store is missing, so arguments are checked before any store is
    // opened. The cases are an unreadable date, an unknown outcome, an unknown command and no
    // store at all.
    EXPECT_EQ(RunTool(missing + " --from=yesterday").status, 2);
    EXPECT_EQ(RunTool(missing + " --result=maybe").status, 2);
    EXPECT_EQ(RunTool(missing + " delete").status, 2);
    EXPECT_EQ(RunTool("").status, 2);
}

}  // namespace
