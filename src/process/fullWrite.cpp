/*
 * Hands the buffers to writev until none has bytes left, keeping its progress in the vector
 * itself.
 */
#include "process/fullWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <poll.h>

bool writeAll(int fd, std::vector<iovec>& pieces)
{
    std::size_t first = 0;
    while (first < pieces.size()) {
        // A batch of only empty pieces would make writev return 0, and the loop would never
        // advance.
        if (pieces[first].iov_len == 0) {
            ++first;
            continue;
        }
        const int batch = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t done = writev(fd, &pieces[first], batch);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd writable = {fd, POLLOUT, 0};
                poll(&writable, 1, -1);
                continue;
            }
            return false;
        }
        // Skips the pieces written whole and moves into the one written in part.
        std::size_t left = static_cast<std::size_t>(done);
        // With pieces of 10 and 20 bytes and 15 written, the first drops to 0 and the second keeps
        // its last 15, starting 5 bytes in.
        while (left > 0) {
            iovec& piece = pieces[first];
            const std::size_t taken = std::min(left, piece.iov_len);
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            left -= taken;
            if (piece.iov_len == 0)
                ++first;
        }
    }
    return true;
}
