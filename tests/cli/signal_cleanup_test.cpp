/* What a signal says about the report file, tested in a child process that
 * the signal ends: a signal that comes while the finished report is being
 * moved into place says it was written, and it is there. */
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

void RaiseTerm() { ::raise(SIGTERM); }

class SignalCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sreq-signal-test-XXXXXX";
        ASSERT_NE(::mkdtemp(&templ[0]), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    /* Writes "the report\n" to `path` in a child whose stderr goes to
     * `errPath`, with `hook` run right after the rename; the child's wait
     * status. */
    int WriteInChild(const std::string& path, const std::string& errPath, void (*hook)()) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
            sreq::InstallSignalCleanup();
            sreq::SetAfterRenameHookForTesting(hook);
            std::string error;
            sreq::OutputFile output;
            if (!output.Open(path, error)) ::_exit(125);
            output.stream() << "the report\n";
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
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"report.txt", "stderr.txt"})) << "no temporary file is left";
}

TEST_F(SignalCleanup, WithoutASignalTheReportIsWrittenAndNothingIsSaid) {
    const std::string path = dir_ + "/report.txt", errPath = dir_ + "/stderr.txt";
    const int status = WriteInChild(path, errPath, nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(errPath), "");
    EXPECT_EQ(ReadAll(path), "the report\n");
}

}  // namespace
