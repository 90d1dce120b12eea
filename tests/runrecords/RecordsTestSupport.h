#pragma once

// What the run-record tests share: the application object Qt SQL wants, one PostgreSQL server
// for a whole test program, and records with every field set.

#include "runrecords/RecordStore.h"
#include "tests/runrecords/PostgresServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

// The two kinds of store every behaviour is tried on.
enum class TBackend { SQLite, PostgreSQL };
inline const auto Backends = ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL);
inline std::string BackendName(const ::testing::TestParamInfo<TBackend>& info)
{
    return info.param == TBackend::SQLite ? "SQLite" : "PostgreSQL";
}

inline void EnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "test_runrecords";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication application(argc, argv);
    }
}

// Started by the first test that asks, stopped when the test program ends.
inline TPostgresServer& SharedPostgres()
{
    static const std::unique_ptr<TPostgresServer> server = std::make_unique<TPostgresServer>();
    return *server;
}

// A new, empty database on the shared server; its store URL.
inline std::string FreshPostgresStore()
{
    static std::atomic<int> counter{0};
    const std::string name = "records_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    EXPECT_TRUE(SharedPostgres().Sql("CREATE DATABASE " + name));
    return SharedPostgres().Url(name);
}

inline TRunRecord SampleRecord(const QString& runId, const QString& deviceId = "021CB801000000A2")
{
    TRunRecord record;
    record.RunId = runId;
    record.StartTime = "2026-12-01T08:00:00.000Z";
    record.EndTime = "2026-12-01T08:00:42.500Z";
    record.Host = "station-1";
    record.RemoteIndex = 3;
    record.Link = "TCP 127.0.0.1:10500";
    record.DeviceType = 7;
    record.DeviceId = deviceId;
    record.BoardRevision = 1;
    record.Product = QString::fromUtf8("Démo, \"board\"");
    record.ProductVersion = "1.02";
    record.Script = "/opt/demo/script.ini";
    record.Files = {{"/opt/demo/BootExt.hex", QString(64, 'a'), "Le=BootExt.hex"},
                    {"/opt/demo/Firmware.hex", QString(64, 'b'), "Th=Firmware.hex"}};
    record.Outcome = OutcomeFailed;
    record.Result = "Too many transmission errors. Please check your cable.";
    record.Cause = "TCP 127.0.0.1:10500: the board closed the connection";
    record.ExitStatus = 1;
    return record;
}

// Every record of a store; fails the test when it cannot be read.
inline std::vector<TRunRecord> AllRecords(const std::string& target)
{
    TRecordStore store(QString::fromStdString(target));
    QString error;
    if (!store.Open(error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    auto records = store.Find({}, error);
    EXPECT_TRUE(records.has_value()) << error.toStdString();
    return records.value_or(std::vector<TRunRecord>{});
}
