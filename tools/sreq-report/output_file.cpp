/* The report's output file. */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace sreq {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

OutputFile::~OutputFile() {
    if (!temporary_.empty() && !committed_) {
        file_.close();
        ::unlink(temporary_.c_str());
    }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path.empty()) return true;
    struct stat info;
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error = "cannot write the report to " + path + ": it is a directory";
        return false;
    }
    const bool replaceable = !exists || S_ISREG(info.st_mode);
    if (replaceable) temporary_ = path + ".tmp-" + std::to_string(::getpid());
    file_.open(replaceable ? temporary_ : path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file_) {
        error = "cannot write the report to " + path + ": " + std::strerror(errno);
        temporary_.clear();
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
    if (!file_ || (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)) {
        error = "cannot write the report to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace sreq
