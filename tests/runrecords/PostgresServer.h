#pragma once

// A PostgreSQL server of the distribution's package, made for a test in a temporary folder
// and listening only on a Unix socket there. It runs as the "postgres" user when the test
// runs as root (initdb refuses root), and is stopped when the object goes, however the test
// ended.

#include "tests/support/TempFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TPostgresServer {
public:
    static constexpr const char* BinFolder = "/usr/lib/postgresql/15/bin";

    TPostgresServer() : folder_("records-pg")
    {
        if (!std::filesystem::exists(std::string(BinFolder) + "/initdb")) {
            failure_ = std::string("no ") + BinFolder + "/initdb: install the postgresql package";
            return;
        }
        if (::geteuid() == 0 && !Shell("chown postgres:postgres " + Quoted(folder_.Path().string()))) {
            failure_ = "cannot give the test folder to the postgres user";
            return;
        }
        if (!AsServerUser(Bin("initdb") + " -A trust -U postgres -D " + Data() + " >" + Log() + " 2>&1")) {
            failure_ = "initdb failed; see " + Log();
            return;
        }
        initialised_ = true;
        if (!Start()) {
            failure_ = "the server did not start; see " + Log();
        }
    }
    ~TPostgresServer()
    {
        if (running_) {
            static_cast<void>(Stop());
        }
    }
    TPostgresServer(const TPostgresServer&) = delete;
    TPostgresServer& operator=(const TPostgresServer&) = delete;

    // Empty once the server runs.
    [[nodiscard]] const std::string& Failure() const { return failure_; }

    [[nodiscard]] bool Start()
    {
        running_ = initialised_
            && AsServerUser(Bin("pg_ctl") + " -D " + Data() + " -l " + Log() + " -w -t 60 -o "
                            + Quoted("-c listen_addresses='' -p 5432 -k " + folder_.Path().string())
                            + " start >/dev/null");
        return running_;
    }
    [[nodiscard]] bool Stop()
    {
        running_ = !AsServerUser(Bin("pg_ctl") + " -D " + Data() + " -m immediate -w stop >/dev/null");
        return !running_;
    }

    // A store URL for `database` as `user`.
    [[nodiscard]] std::string Url(const std::string& database, const std::string& user = "postgres") const
    {
        return "postgresql://" + user + "@/" + database + "?host=" + folder_.Path().string() + "&port=5432";
    }

    // Runs SQL as the server's superuser, in `database`.
    [[nodiscard]] bool Sql(const std::string& statement, const std::string& database = "postgres") const
    {
        return AsServerUser(Bin("psql") + " -q -v ON_ERROR_STOP=1 -h " + folder_.Path().string()
                            + " -p 5432 -U postgres -d " + database + " -c " + Quoted(statement) + " >>" + Log()
                            + " 2>&1");
    }

private:
    static std::string Quoted(const std::string& text)
    {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }
    static bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
    static std::string Bin(const std::string& name) { return std::string(BinFolder) + "/" + name; }

    bool AsServerUser(const std::string& command) const
    {
        return Shell(::geteuid() == 0 ? "runuser -u postgres -- sh -c " + Quoted(command) : command);
    }
    std::string Data() const { return (folder_.Path() / "data").string(); }
    std::string Log() const { return (folder_.Path() / "server.log").string(); }

    TTempFolder folder_;
    std::string failure_;
    bool initialised_ = false;
    bool running_ = false;
};
