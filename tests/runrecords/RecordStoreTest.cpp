// The record store and its writer on SQLite and on a real PostgreSQL server: a record is
// stored once whatever happens to it on the way, and one the database cannot take waits in the
// spool.

#include "runrecords/RecordSpool.h"
#include "runrecords/RecordWriter.h"
#include "tests/runrecords/RecordsTestSupport.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Tests TRecordStore and TRecordWriter. The store tests run once per backend; the writer tests use
// only the shared PostgreSQL server, which they stop, restart, lock out with a read-only role or
// swap for a listener that never answers. Each test makes its own store with FreshStore or
// FreshPostgresStore and writes through a store or a writer. It then reads back with AllRecords
// and, for writers, with the spool's Waiting list for the same target string. Writer tests rely on
// Finish returning whether the sends ended within its bound, and on TakeMessages holding the lines
// meant for the user.
class RecordStoreTest : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        if (GetParam() == TBackend::PostgreSQL) {
            // A PostgreSQL instance whose server never came up stops here with the server's
            // failure text, instead of failing later inside each store call.
            ASSERT_EQ(SharedPostgres().Failure(), "");
        }
    }

    std::string FreshStore()
    {
        // Shared by every test and both parameters, so each SQLite store in the process gets a new
        // name, e.g. store1.sqlite and then store2.sqlite; the PostgreSQL branch numbers its
        // databases on its own.
        static int counter = 0;
        return GetParam() == TBackend::SQLite
            ? (folder_.Path() / ("store" + std::to_string(++counter) + ".sqlite")).string()
            : FreshPostgresStore();
    }

    // Every writer of a test uses this one spool file, so both threads of the concurrent test
    // spool into the same place.
    QString SpoolFile() const { return QString::fromStdString((folder_.Path() / "spool.sqlite").string()); }

    TTempFolder folder_{"records-store"};
};

TEST_P(RecordStoreTest, RecordSentTwiceIsStoredOnceWithItsFilesInOrder)
{
    const std::string target = FreshStore();
    TRunRecord withoutRemote = SampleRecord("run-2", "0000000000000001");
    // A record with no remote index and no files checks that an absent optional value and an empty
    // file list come back as they went in.
    withoutRemote.RemoteIndex.reset();
    withoutRemote.Files.clear();
    {
        TRecordStore store(QString::fromStdString(target));
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
        // run-1 goes in twice, and each Insert must still report success: a resent record counts
        // as stored, not as an error.
        for (const TRunRecord& record : {SampleRecord("run-1"), withoutRemote, SampleRecord("run-1")}) {
            EXPECT_TRUE(store.Insert(record, error)) << error.toStdString();
        }
    }
    const auto stored = AllRecords(target);
    // Two rows, not three, because the second run-1 was not stored again; comparing whole records
    // also checks that the two files come back in the order given.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], SampleRecord("run-1"));
    EXPECT_EQ(stored[1], withoutRemote);
}

// Two updaters ending their runs at once against one new store: both make the schema, each
// record is stored once, the one both send included.
TEST_P(RecordStoreTest, TwoWritersAtOnceOnANewStore)
{
    const std::string target = FreshStore();
    constexpr int PerWriter = 10;
    const auto write = [&](const QString& name) {
        TRecordWriter writer(QString::fromStdString(target), SpoolFile());
        for (int i = 0; i < PerWriter; ++i) {
            // Names a0 to a9 and b0 to b9 never collide across the threads, so "both" is the only
            // record the two writers share.
            writer.Submit(SampleRecord(name + QString::number(i)));
        }
        writer.Submit(SampleRecord("both"));
        EXPECT_TRUE(writer.Finish(60s));
        // No messages means nothing was left in the spool, even though both writers were creating
        // the same schema at once.
        EXPECT_TRUE(writer.TakeMessages().empty());
    };
    // std::thread passes the literal on as a const char*, which converts to the lambda's QString
    // parameter when it is called.
    std::thread first(write, "a");
    std::thread second(write, "b");
    first.join();
    second.join();
    // 2 × 10 distinct records plus one copy of "both" gives 21.
    EXPECT_EQ(AllRecords(target).size(), 2u * PerWriter + 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest, Backends, BackendName);

class RecordWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        ASSERT_EQ(SharedPostgres().Failure(), "");
    }

    // The target must be the exact string the writer was given, since the spool lists waiting
    // records per target. A failed read fails the test and returns an empty list.
    std::vector<TRunRecord> Spooled(const std::string& target) const
    {
        TRecordSpool spool(spoolFile_);
        QString error;
        const auto waiting = spool.Waiting(QString::fromStdString(target), error);
        EXPECT_TRUE(waiting.has_value()) << error.toStdString();
        return waiting.value_or(std::vector<TRunRecord>{});
    }

    TTempFolder folder_{"records-writer"};
    // Declared after folder_, so folder_ already exists and has its path when this initialiser
    // runs.
    QString spoolFile_ = QString::fromStdString((folder_.Path() / "data" / "spool.sqlite").string());
};

TEST_F(RecordWriterTest, ServerDownSpoolsAndTheNextRunSendsOnce)
{
    const std::string target = FreshPostgresStore();
    // Stopping the shared server affects every later test in the process until Start is called
    // again below.
    ASSERT_TRUE(SharedPostgres().Stop());
    {
        TRecordWriter writer(QString::fromStdString(target), spoolFile_);
        writer.Submit(SampleRecord("while-down"));
        // Finish still returns true with the server down, because the record reached the spool
        // within the bound.
        EXPECT_TRUE(writer.Finish(60s));
        const auto lines = writer.TakeMessages();
        ASSERT_EQ(lines.size(), 1u);
        // Only the start and end of the line are checked, because the socket folder in the middle
        // of the URL differs on each run.
        EXPECT_TRUE(lines[0].startsWith("Run record not stored in postgresql://postgres@/")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith("; it waits in " + spoolFile_ + " for the next run")) << lines[0].toStdString();
    }
    EXPECT_EQ(Spooled(target), std::vector<TRunRecord>{SampleRecord("while-down")});

    ASSERT_TRUE(SharedPostgres().Start());
    // Two runs with nothing submitted: the first sends the spooled record, and the second must
    // find nothing waiting and print nothing.
    for (int run = 0; run < 2; ++run) {
        TRecordWriter writer(QString::fromStdString(target), spoolFile_);
        EXPECT_TRUE(writer.Finish(60s));
        EXPECT_TRUE(writer.TakeMessages().empty());
    }
    EXPECT_EQ(AllRecords(target), std::vector<TRunRecord>{SampleRecord("while-down")});
    EXPECT_TRUE(Spooled(target).empty());
}

TEST_F(RecordWriterTest, RefusingDatabaseGivesOneLineAndKeepsTheRecord)
{
    const std::string target = FreshPostgresStore();
    // Opening the store as its owner creates the tables first; GRANT ON ALL TABLES covers only
    // tables that exist when it runs.
    ASSERT_EQ(AllRecords(target).size(), 0u);  // the schema is made by its owner
    const std::string database = target.substr(target.find("@/") + 2, target.find('?') - target.find("@/") - 2);
    // One role per database keeps role names unique on the shared server, and initdb's trust
    // authentication lets the role log in without a password.
    ASSERT_TRUE(SharedPostgres().Sql("CREATE ROLE reader_" + database + " LOGIN"));
    ASSERT_TRUE(SharedPostgres().Sql("GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader_" + database, database));
    const std::string reader = SharedPostgres().Url(database, "reader_" + database);

    TRecordWriter writer(QString::fromStdString(reader), spoolFile_);
    writer.Submit(SampleRecord("refused"));
    // Finish succeeds because the refused record was spooled; the one message carries the server's
    // own error text.
    EXPECT_TRUE(writer.Finish(60s));
    const auto lines = writer.TakeMessages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains("permission denied for table runs")) << lines[0].toStdString();
    EXPECT_EQ(Spooled(reader), std::vector<TRunRecord>{SampleRecord("refused")});
}

// A loopback port that takes connections and never answers: a server that hangs.
class TSilentServer {
public:
    // Binding with a zeroed address asks for port 0, so the kernel picks a free loopback port and
    // getsockname reads it back. Any failed step leaves port_ at 0, which the test checks.
    TSilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_, 4) == 0
            && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~TSilentServer() { ::close(socket_); }
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // Returns once the client that connected has given up and closed its end.
    void WaitUntilTheClientGivesUp() const
    {
        // The kernel has already completed the handshake, so the client sees a connected socket
        // that simply never answers; accept here only picks up that connection.
        const int client = ::accept(socket_, nullptr, nullptr);
        char byte = 0;
        // Reads and discards everything the client sends until read returns 0 (the client closed
        // its end) or an error.
        while (client >= 0 && ::read(client, &byte, 1) > 0) { }
        if (client >= 0) {
            ::close(client);
        }
    }

private:
    int socket_;
    int port_ = 0;
};

TEST_F(RecordWriterTest, ServerThatNeverAnswersDoesNotHoldTheEndBeyondTheBound)
{
    const TSilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    // A TCP URL to the silent port, not the Unix socket of the shared server.
    const std::string target = "postgresql://postgres@127.0.0.1:" + std::to_string(silent.Port()) + "/records";
    {
        TRecordWriter writer(QString::fromStdString(target), spoolFile_);
        writer.Submit(SampleRecord("unanswered"));
        // No answer can come within 100 ms, so Finish returns false without waiting for the stuck
        // connection to end.
        EXPECT_FALSE(writer.Finish(100ms));
        const auto lines = writer.TakeMessages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].contains(": no answer within 100 ms; it waits in ")) << lines[0].toStdString();
    }
    // The record sits in the spool even though its send never completed.
    EXPECT_EQ(Spooled(target), std::vector<TRunRecord>{SampleRecord("unanswered")});
    silent.WaitUntilTheClientGivesUp();
    // The thread left to itself ends once its database call does, before the process ends.
    EXPECT_TRUE(TRecordWriter::StraysEnded(10s));
}

TEST(RecordSchemaTest, StoreOfANewerProgramIsNotWritten)
{
    EnsureCoreApplication();
    const TTempFolder folder("records-schema");
    const QString file = QString::fromStdString((folder.Path() / "newer.sqlite").string());
    {
        // Opening a new SQLite file creates the schema at the version this program writes.
        TRecordStore store(file);
        QString error;
        ASSERT_TRUE(store.Open(error)) << error.toStdString();
    }
    {
        // A separate named Qt connection edits the file directly. The block scope drops the handle
        // before removeDatabase, which Qt needs for the connection to be removed cleanly.
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "schema-edit");
        database.setDatabaseName(file);
        ASSERT_TRUE(database.open());
        // 99 is above every version this program knows, as the error text expected below states.
        EXPECT_TRUE(QSqlQuery(database).exec("UPDATE updater_schema SET version = 99"));
        database.close();
    }
    QSqlDatabase::removeDatabase("schema-edit");
    TRecordStore store(file);
    QString error;
    // Open refuses the store instead of writing to a schema it does not know.
    EXPECT_FALSE(store.Open(error));
    EXPECT_EQ(error, "the store has schema version 99; this program knows versions up to 2");
}

}  // namespace
