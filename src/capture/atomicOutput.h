#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The file a capture writes until it is complete: a fresh hidden file beside the target (the
// same directory, so the final rename is atomic), named to keep the target's extension, e.g.
// ".demo.mp4.3fa9c1.part.mp4". Until commit() it is removed when the object goes, so a failed
// or interrupted capture leaves nothing half-written behind, and an existing target is
// untouched. End whatever writes the file before this object goes.
class AtomicOutput
{
public:
    // Refuses, with one line in `error`, a target that is a directory or exists as something
    // other than a regular file (a device, a FIFO), and a directory that is missing, is not a
    // directory or cannot be written in.
    static std::optional<AtomicOutput> create(const std::filesystem::path& target,
                                              std::string& error);

    AtomicOutput(AtomicOutput&& other) noexcept;
    AtomicOutput& operator=(AtomicOutput&& other) noexcept;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();

    // Absolute, as is the target.
    const std::filesystem::path& temporaryPath() const { return temporary; }
    const std::filesystem::path& targetPath() const { return target; }

    // Renames the temporary file onto the target, replacing what was there (a symbolic link at
    // the target is replaced, not followed).
    bool commit(std::string& error);

private:
    AtomicOutput(std::filesystem::path target, std::filesystem::path temporary);
    void removeTemporary();

    std::filesystem::path target;
    std::filesystem::path temporary;
    bool committed = false;
};

// Removes the temporary files of `target` that a writer killed before it could remove them
// left behind, such as ".demo.mp4.3fa9c1.part.mp4".
void removeLeftTemporaries(const std::filesystem::path& target);

// A fresh hidden directory beside a target, e.g. ".demo.mp4.3fa9c1.pieces", for the pieces of a
// parallel capture; removed with everything in it when the object goes.
class TemporaryFolder
{
public:
    static std::optional<TemporaryFolder> createBeside(const std::filesystem::path& target,
                                                       std::string& error);

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::filesystem::path& path() const { return folder; }

private:
    explicit TemporaryFolder(std::filesystem::path folder);
    void remove();

    std::filesystem::path folder;
};
