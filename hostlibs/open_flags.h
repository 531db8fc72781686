/* The flags of open() that one platform has and the other lacks: O_CLOEXEC
 * (no program started later inherits the file) is POSIX's, and O_BINARY (no
 * line-end translation) Windows'. Each is 0 where it does not exist. */
#ifndef HOSTLIBS_OPEN_FLAGS_H
#define HOSTLIBS_OPEN_FLAGS_H

#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

#endif
