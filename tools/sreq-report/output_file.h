/* Where a report goes: stdout, or a file. A new or regular file is written
 * under a temporary name beside it and moved into place only when the report
 * is complete, so a failed run never leaves a truncated file behind; anything
 * else (a device such as /dev/null, a pipe, a symbolic link) is written in
 * place and never replaced. */
#ifndef SREQ_REPORT_OUTPUT_FILE_H
#define SREQ_REPORT_OUTPUT_FILE_H

#include <fstream>
#include <ostream>
#include <string>

namespace sreq {

/* True when `a` and `b` name the same existing file. */
bool SameFile(const std::string& a, const std::string& b);

/* The file of the store at `database` that `path` names: the store itself or
 * one of the side files SQLite keeps beside it (`-journal`, `-wal`, `-shm`),
 * whether or not that side file exists now, by any spelling of the path, a
 * symbolic link or a hard link. Empty when `path` names none of them. */
std::string StoreFileNamedBy(const std::string& path, const std::string& database);

/* True when a report written to `output` would move into place over the
 * file `other` names, by any spelling of the path or a symbolic link:
 * whatever was written to `other` would be lost under the report. False
 * for stdout and for anything the report is written to in place. */
bool ReportReplaces(const std::string& output, const std::string& other);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /* An empty path means stdout. */
    bool Open(const std::string& path, std::string& error);
    std::ostream& stream();
    /* Flushes and, for a file, moves it into place. */
    bool Commit(std::string& error);

    /* For a report that is not complete (a cancelled run): Commit moves it
     * to PartialPath() beside the file instead, so that a report already
     * there is left as it was. Nothing changes for stdout or a file written
     * in place. */
    void KeepBeside();
    /* Where the report went: the file, its partial beside it, or "stdout". */
    std::string WrittenTo() const;
    /* "FILE.partial". */
    static std::string PartialPath(const std::string& path) { return path + ".partial"; }

private:
    std::string path_;
    bool beside_ = false;
    std::string temporary_;  // empty when writing in place
    std::ofstream file_;
    bool committed_ = false;
};

}  // namespace sreq

#endif
