#pragma once

// Fixture files for tests that read from disk: a private temporary directory, and a guard that
// frees a reader stuck opening a FIFO so such a fault fails the test instead of hanging it.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Writes exactly these bytes (no line-end translation), replacing what was there.
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDirectory
{
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return directory; }
    std::filesystem::path operator/(const std::string& name) const { return directory / name; }

    // Writes exactly these bytes (no line-end translation) and returns the file's path.
    std::filesystem::path writeFile(const std::string& name, std::string_view bytes) const;
    std::filesystem::path makeDirectory(const std::string& name) const;
    // A FIFO nobody writes to: opening it for reading waits until a writer comes.
    std::filesystem::path makeFifo(const std::string& name) const;

private:
    std::filesystem::path directory;
};

// While it lives, a reader blocked opening `fifo` is released after `timeoutSeconds` by a writer
// that opens and closes the FIFO at once; stuck() then tells the test it happened.
class FifoRescue
{
public:
    explicit FifoRescue(std::filesystem::path fifo, double timeoutSeconds = 60.0);
    ~FifoRescue();
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    // Whether the reader had to be released; only meaningful once its read has returned.
    bool stuck() const;

private:
    void watch(double timeoutSeconds);

    std::filesystem::path fifo;
    mutable std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool rescued = false;
    std::thread watcher;
};
