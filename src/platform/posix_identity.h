#pragma once

// What the POSIX files of this library share: a file's identity as stat() reports it.

#include "platform.h"

#include <sys/stat.h>

namespace Platform {

inline FileIdentity IdentityFromStat(const struct stat& st) {
    constexpr qint64 billion = 1000000000;
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            st.st_mtim.tv_sec * billion + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * billion + st.st_ctim.tv_nsec};
}

} // namespace Platform
