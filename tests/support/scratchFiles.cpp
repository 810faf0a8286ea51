/*
 * Makes temporary folders, files and FIFOs for tests, and runs a watchdog thread against a read
 * that never gets a writer. The watchdog sleeps on a condition variable until its owner is
 * destroyed or the time is up, then keeps trying to open the FIFO for writing. One mutex guards
 * the two flags it shares with the test's thread.
 */
#include "support/scratchFiles.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory()
{
    // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "kaleidor-scratch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    directory = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

void writeFileBytes(const fs::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

fs::path ScratchDirectory::writeFile(const std::string& name, std::string_view bytes) const
{
    const fs::path file = directory / name;
    writeFileBytes(file, bytes);
    return file;
}

fs::path ScratchDirectory::makeDirectory(const std::string& name) const
{
    const fs::path made = directory / name;
    fs::create_directory(made);
    return made;
}

fs::path ScratchDirectory::makeFifo(const std::string& name) const
{
    const fs::path fifo = directory / name;
    if (mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + fifo.string());
    return fifo;
}

// The thread uses the mutex, the condition variable and the flags at once, so watcher must stay
// the last member declared.
FifoRescue::FifoRescue(fs::path fifo, double timeoutSeconds)
    : fifo(std::move(fifo)), watcher([this, timeoutSeconds] { watch(timeoutSeconds); })
{}

FifoRescue::~FifoRescue()
{
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watcher.join();
}

bool FifoRescue::stuck() const
{
    std::lock_guard lock(mutex);
    return rescued;
}

void FifoRescue::watch(double timeoutSeconds)
{
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                          [this] { return done; }))
        return;
    rescued = true;
    // A non-blocking writer open succeeds only while a reader is waiting; until then, retry.
    while (!done) {
        // Without O_NONBLOCK this open would wait for a reader with the mutex held, and the
        // destructor could never set done.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            // Opening has released the reader; closing gives it end of file.
            close(writer);
            return;
        }
        finished.wait_for(lock, std::chrono::milliseconds(100), [this] { return done; });
    }
}
