/*
 * Runs the built listcrypt program through the shell in a fresh folder for each test and checks
 * its encode, decode and verify commands against hand-worked enciphered bytes, damaged files and
 * bad command lines. Run captures the exit status, standard output and standard error through
 * files that it deletes again, so a test can also count what is left in the folder.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// status is the exit code, or -1 when the shell did not exit normally.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Reads the whole file as binary; a file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

class Listcrypt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs and separate tests from sharing a
        // folder; a leftover folder of the same name is removed first.
        dir = fs::temp_directory_path()
            / ("listcrypt-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Arguments are file names in `dir` and words without spaces or quotes.
    Result Run(const std::string& arguments)
    {
        const fs::path out = dir / "stdout";
        const fs::path err = dir / "stderr";
        // LISTCRYPT_PROGRAM is a string literal joined to the neighbouring literals, and every
        // path is wrapped in single quotes, which is why the arguments may contain neither spaces
        // nor quotes.
        const std::string command = "cd '" + dir.string() + "' && '" LISTCRYPT_PROGRAM "' " + arguments + " >'"
            + out.string() + "' 2>'" + err.string() + "'";
        // std::system returns a wait status, so the exit code has to be taken out with WIFEXITED
        // and WEXITSTATUS.
        const int raw = std::system(command.c_str());
        Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
        // The capture files are removed so that the folder holds only what the test and the
        // program wrote.
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    fs::path dir;
};

// "abc" CR LF "294" CR LF XORed by hand with keys C3..CC and with FE FF 00..07.
const std::string AbcWithC3 = "\xA2\xA6\xA6\xCB\xCD\xFA\xF0\xFE\xC6\xC6";
const std::string AbcWithFE = std::string("\x9F\x9D\x63\x0C\x08\x31\x3D\x31\x0B\x0D", 10);

TEST_F(Listcrypt, EncodeWritesTheHandWorkedBytes)
{
    // The first three cases show that LF, CR LF and a missing final line end all encode to the
    // same bytes, and that "-k c3" gives the same result as giving no key.
    struct Case {
        const char* plain;
        const char* keyOption;
        std::string bytes;
    };
    const Case cases[] = {
        {"abc\n", "", AbcWithC3},
        {"abc\r\n", "-k c3", AbcWithC3},
        {"abc", "", AbcWithC3},
        {"abc\n", "-k FE", AbcWithFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plain) + c.keyOption);
        WriteBytes(dir / "plain.txt", c.plain);
        const Result result = Run(std::string(c.keyOption) + " encode plain.txt Dev.lst");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(dir / "Dev.lst"), c.bytes);
    }
}

TEST_F(Listcrypt, DecodePrintsThePlainLines)
{
    WriteBytes(dir / "ID.lst", AbcWithFE);
    // A lowercase key reads a file written with "-k FE", and decode prints LF line ends without
    // the checksum line.
    const Result result = Run("-k fe decode ID.lst");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "abc\n");
}

TEST_F(Listcrypt, RoundTripOfMixedLineEndsAndHighBytes)
{
    // CR LF and LF both come back as LF, and the bytes E9 and FF pass through unchanged.
    WriteBytes(dir / "plain.txt", "[1.0]\r\nCPU=\xE9t\xE9,\xFF\nFPGA=x\r\n");
    ASSERT_EQ(Run("encode plain.txt Rev.lst").status, 0);
    const Result result = Run("decode Rev.lst");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[1.0]\nCPU=\xE9t\xE9,\xFF\nFPGA=x\n");
}

TEST_F(Listcrypt, DamagedFileIsReportedAndNothingPrinted)
{
    std::string damaged = AbcWithC3;
    damaged[7] = static_cast<char>(damaged[7] ^ 0x01);  // checksum 294 becomes 295
    WriteBytes(dir / "Dev.lst", damaged);
    const Result result = Run("decode Dev.lst");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("File 'Dev.lst' is corrupt"), std::string::npos) << result.err;
}

TEST_F(Listcrypt, VerifySaysWhatIsWrong)
{
    std::string damaged = AbcWithC3;
    damaged[7] = static_cast<char>(damaged[7] ^ 0x01);  // checksum 294 becomes 295
    std::string tail = AbcWithC3 + "\x01";
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        const char* says;
    };
    // Every problem exits with 1, and the message may appear on either output stream, so both
    // streams are searched.
    const Case cases[] = {
        {"well-formed", AbcWithC3, 0, "well-formed, 1 lines, checksum 294"},
        {"never enciphered", "7,DEMO,Demo board\r\n", 1, "no line break once deciphered"},
        {"empty", "", 1, "empty"},
        {"damaged checksum", damaged, 1, "does not match"},
        {"another key", AbcWithFE, 1, "with another key"},
        {"bytes after the last line", tail, 1, "1 bytes after the last line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "ID.lst", c.bytes);
        const Result result = Run("verify ID.lst");
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out << result.err;
    }
    EXPECT_EQ(Run("verify missing.lst").status, 1);
}

TEST_F(Listcrypt, FailuresLeaveOutUntouched)
{
    WriteBytes(dir / "Dev.lst", AbcWithC3);
    WriteBytes(dir / "lone-cr.txt", "one\ntw\ro\n");
    // None of these encodes may replace the existing Dev.lst or leave a New.lst behind.
    const char* const failing[] = {
        "encode missing.txt Dev.lst",
        "encode lone-cr.txt Dev.lst",  // would read back as two lines and fail its checksum
        "encode missing.txt New.lst",
        "encode lone-cr.txt New.lst",
    };
    for (const char* arguments : failing) {
        SCOPED_TRACE(arguments);
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err, "");
    }
    EXPECT_EQ(ReadBytes(dir / "Dev.lst"), AbcWithC3);
    EXPECT_FALSE(fs::exists(dir / "New.lst"));
    // Exactly two entries remain: Dev.lst and lone-cr.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Listcrypt, CommandLine)
{
    const Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("decode FILE"), std::string::npos);
    EXPECT_NE(help.out.find("encode PLAIN OUT"), std::string::npos);

    // Usage errors exit with 2, unlike the 1 used for file problems: no command, a command missing
    // its files, an unknown command, "-k" with no value, a key longer than two hex digits and a
    // non-hex key.
    for (const char* wrong :
         {"", "decode", "encode a.txt", "frobnicate x", "-k", "-k 1FF decode x", "-k zz decode x"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Run(wrong).status, 2);
    }
}

}  // namespace
