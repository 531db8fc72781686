/* The report's output file. */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "report_description.h"
#include "signal_cleanup.h"

namespace sreq {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

const char* const kStoreSideSuffixes[] = {"-journal", "-wal", "-shm"};

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* `path` with its folder and every symbolic link resolved, also when the
 * file itself (or the end of a chain of links) does not exist yet; empty
 * when the folder cannot be resolved. */
std::string ResolvedPath(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {  // a loop of links ends here as "cannot be resolved"
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            const size_t slash = path.find_last_of('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (name.empty() || name == "." || name == ".." ||
                ::realpath(DirectoryOf(path).c_str(), resolved) == nullptr)
                return "";
            return std::string(resolved) + (resolved[1] == '\0' ? "" : "/") + name;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) return "";
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : DirectoryOf(path) + "/" + target;
    }
    return "";
}

/* A new or regular file is written under a temporary name and moved into
 * place; anything else is written in place. */
bool WrittenUnderTemporaryName(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

/* Gives the temporary file that will replace the existing file `path` the
 * file's permissions, owner and group, so that a report that others may not
 * read stays so. A file that does not exist yet keeps the mode the umask
 * gives. An owner this user cannot give (another user's file in a folder it
 * may write) ends the command with the file as it was. */
bool KeepModeAndOwner(const std::string& path, const std::string& temporary, std::string& error) {
    struct stat existing;
    if (::stat(path.c_str(), &existing) != 0) return true;
    const bool owned = ::chown(temporary.c_str(), existing.st_uid, existing.st_gid) == 0;
    if (::chmod(temporary.c_str(), existing.st_mode & 07777) == 0 && owned) return true;
    error = "cannot write the report to " + path + ": cannot give the new file the owner and mode of the old (" +
            std::strerror(errno) + ")";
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
        ::unlink(temporary_.c_str());
        RemoveOnSignal("", "");
    }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    RemoveOnSignal("", "");  // nothing of an earlier report in this process is this one's
    if (path.empty()) return true;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write the report to " + path + ": it is a directory";
        return false;
    }
    const bool replaceable = WrittenUnderTemporaryName(path);
    if (replaceable) {
        temporary_ = path + ".tmp-" + std::to_string(::getpid());
        RemoveOnSignal(temporary_, OneLine(path));  // before the file exists, so that no signal leaves it behind
    }
    file_.open(replaceable ? temporary_ : path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file_ || (replaceable && !KeepModeAndOwner(path, temporary_, error))) {
        if (error.empty()) error = "cannot write the report to " + path + ": " + std::strerror(errno);
        file_.close();
        if (replaceable) ::unlink(temporary_.c_str());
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
