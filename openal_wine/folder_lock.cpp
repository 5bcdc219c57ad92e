// SPDX-License-Identifier: MIT
#include "openal_wine/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tavro::openal_wine {

// Polls every 5 ms with LOCK_NB, since a blocking flock has no time limit. Afterwards the lock is
// held, busy() is true, or error() says why.
FolderLock::FolderLock(const std::filesystem::path& folder, bool exclusive)
{
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // A signal that interrupts the call is no failure: it is tried again like a lock held
        // elsewhere.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            busy_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    held_ = true;
}

FolderLock::~FolderLock()
{
    // Closing the descriptor also releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace tavro::openal_wine
