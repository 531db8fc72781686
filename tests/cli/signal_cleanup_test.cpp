/* What a signal says about the report file, tested in a child process that
 * the signal ends: one while the report is written removes the temporary
 * file, one while the finished report moves into place says it was written,
 * and it is there. */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output_file.h"
#include "signal_cleanup.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void RaiseTerm() { ::raise(SIGTERM); }
void RaiseInt() { ::raise(SIGINT); }

class SignalCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");  // as the subprocess tests' scratch directories
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/sreq-signal-test-XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr) << pattern;
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    /* Writes "the report\n" to `path` in a child whose stderr goes to
     * `errPath`, with `whileWriting` run after its first half and `hook`
     * right after the rename; the child's wait status. */
    int WriteInChild(const std::string& path, const std::string& errPath, void (*hook)(),
                     void (*whileWriting)() = nullptr) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
            sreq::InstallSignalCleanup();
            sreq::SetAfterRenameHookForTesting(hook);
            std::string error;
            sreq::OutputFile output;
            if (!output.Open(path, error)) ::_exit(125);
            output.stream() << "the ";
            output.stream().flush();
            if (whileWriting != nullptr) whileWriting();
            output.stream() << "report\n";
            ::_exit(output.Commit(error) ? 0 : 124);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    std::string dir_;
};

TEST_F(SignalCleanup, ASignalDuringTheRenameSaysTheReportWasWritten) {
    const std::string path = dir_ + "/report.txt", errPath = dir_ + "/stderr.txt";
    const int status = WriteInChild(path, errPath, RaiseTerm);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(ReadAll(errPath), "sreq-report: stopped by SIGTERM; the report was written to " + path + "\n");
    EXPECT_EQ(ReadAll(path), "the report\n");
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"report.txt", "stderr.txt"})) << "no temporary file is left";
}

TEST_F(SignalCleanup, WithoutASignalTheReportIsWrittenAndNothingIsSaid) {
    const std::string path = dir_ + "/report.txt", errPath = dir_ + "/stderr.txt";
    const int status = WriteInChild(path, errPath, nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(errPath), "");
    EXPECT_EQ(ReadAll(path), "the report\n");
}

TEST_F(SignalCleanup, ACtrlCWhileTheReportIsWrittenRemovesItsTemporaryFile) {
    const std::string path = dir_ + "/report.txt", errPath = dir_ + "/stderr.txt";
    {
        std::ofstream earlier(path);
        earlier << "an earlier report\n";
    }
    const int status = WriteInChild(path, errPath, nullptr, RaiseInt);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(ReadAll(errPath), "sreq-report: stopped by SIGINT; the report was not written to " + path + "\n");
    EXPECT_EQ(ReadAll(path), "an earlier report\n") << "the file is left as it was";
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"report.txt", "stderr.txt"})) << "a temporary file was left behind";
}

/* In a program that writes several reports, a report to stdout after one
 * that went to a file says nothing of the file. */
TEST_F(SignalCleanup, AReportToStdoutAfterAFileSaysNothingOfTheFile) {
    const std::string path = dir_ + "/report.txt", errPath = dir_ + "/stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_WRONLY);
        if (err < 0 || none < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::dup2(none, STDOUT_FILENO) < 0) ::_exit(126);
        sreq::InstallSignalCleanup();
        std::string error;
        {
            sreq::OutputFile first;
            if (!first.Open(path, error)) ::_exit(125);
            first.stream() << "the first report\n";
            if (!first.Commit(error)) ::_exit(124);
        }
        sreq::OutputFile second;
        if (!second.Open("", error)) ::_exit(123);
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(ReadAll(errPath), "sreq-report: stopped by SIGTERM\n");
    EXPECT_EQ(ReadAll(path), "the first report\n");
}

}  // namespace
