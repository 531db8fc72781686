/* The report's output file. */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "file_system.h"
#include "report_description.h"
#include "signal_cleanup.h"

namespace sreq {

namespace {

const char* const kStoreSideSuffixes[] = {"-journal", "-wal", "-shm"};

/* A new or regular file is written under a temporary name and moved into
 * place; anything else is written in place. */
bool WrittenUnderTemporaryName(const std::string& path) { return IsMissingOrRegularFile(path); }

/* Gives the temporary file that will replace the existing file `path` the
 * file's permissions, owner and group, so that a report that others may not
 * read stays so. A file that does not exist yet keeps the mode the umask
 * gives. An owner this user cannot give (another user's file in a folder it
 * may write) ends the command with the file as it was. */
bool KeepModeAndOwner(const std::string& path, const std::string& temporary, std::string& error) {
    const int failure = CopyModeAndOwner(path, temporary);
    if (failure == 0) return true;
    error = "cannot write the report to " + path + ": cannot give the new file the owner and mode of the old (" +
            std::strerror(failure) + ")";
    return false;
}

}  // namespace

std::string StoreFileNamedBy(const std::string& path, const std::string& database) {
    if (path.empty() || database.empty()) return "";
    if (SameFile(path, database)) return database;
    const std::string target = ResolvedPath(path);
    const std::string store = ResolvedPath(database);
    if (!target.empty() && target == store) return database;
    for (const char* suffix : kStoreSideSuffixes) {
        // SQLite names the side files after the store's path as given and, on newer versions, as resolved.
        for (const std::string& base : {database, store}) {
            if (base.empty()) continue;
            const std::string side = base + suffix;
            if (SameFile(path, side) || (!target.empty() && target == ResolvedPath(side))) return database + suffix;
        }
    }
    return "";
}

bool ReportReplaces(const std::string& output, const std::string& other) {
    if (output.empty() || other.empty() || !WrittenUnderTemporaryName(output)) return false;
    const std::string target = ResolvedPath(output);
    return !target.empty() && target == ResolvedPath(other);
}

OutputFile::~OutputFile() {
    if (!temporary_.empty() && !committed_) {
        file_.close();
        RemoveFile(temporary_);
        RemoveOnSignal("", "");
    }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    RemoveOnSignal("", "");  // nothing of an earlier report in this process is this one's
    if (path.empty()) return true;
    if (IsDirectoryEntry(path)) {
        error = "cannot write the report to " + path + ": it is a directory";
        return false;
    }
    const bool replaceable = WrittenUnderTemporaryName(path);
    if (replaceable) {
        temporary_ = path + ".tmp-" + std::to_string(ProcessId());
        RemoveOnSignal(temporary_, OneLine(path));  // before the file exists, so that no signal leaves it behind
    }
    file_.open(replaceable ? temporary_ : path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file_ || (replaceable && !KeepModeAndOwner(path, temporary_, error))) {
        if (error.empty()) error = "cannot write the report to " + path + ": " + std::strerror(errno);
        file_.close();
        if (replaceable) RemoveFile(temporary_);
        temporary_.clear();
        RemoveOnSignal("", "");
        return false;
    }
    return true;
}

std::ostream& OutputFile::stream() { return path_.empty() ? std::cout : static_cast<std::ostream&>(file_); }

bool OutputFile::Commit(std::string& error) {
    if (path_.empty()) {
        std::cout.flush();
        if (std::cout) return true;
        error = "cannot write the report to stdout";
        return false;
    }
    file_.close();
    const int failure = !file_ ? errno : temporary_.empty() ? 0 : MoveIntoPlace(temporary_, WrittenTo());
    if (!file_ || failure != 0) {
        error = "cannot write the report to " + WrittenTo() + ": " + std::strerror(failure != 0 ? failure : EIO);
        return false;
    }
    committed_ = true;  // a signal from here on says the report was written
    return true;
}

void OutputFile::KeepBeside() {
    if (temporary_.empty()) return;
    beside_ = true;
    RemoveOnSignal(temporary_, OneLine(PartialPath(path_)));
}

std::string OutputFile::WrittenTo() const {
    if (path_.empty()) return "stdout";
    return beside_ ? PartialPath(path_) : path_;
}

}  // namespace sreq
