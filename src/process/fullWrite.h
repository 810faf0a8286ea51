#pragma once

#include <sys/uio.h>
#include <vector>

// Writes every byte the iovecs describe, in order: in batches of at most IOV_MAX, through
// partial writes, EINTR, and EAGAIN on a non-blocking descriptor (it waits until writable).
// False with errno set when a write fails. The vector is used up.
bool writeAll(int fd, std::vector<iovec>& pieces);
