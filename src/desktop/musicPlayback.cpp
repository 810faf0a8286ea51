#include "desktop/musicPlayback.h"

#include "render/assetFiles.h"

#include <SFML/Audio/InputSoundFile.hpp>

#include <AL/alc.h>
#include <iostream>

namespace {

// Missing and regular files go to SFML, which names what is wrong with them; the rest is
// refused here, since SFML could wait on it for ever.
bool openableWithoutWaiting(const std::string& path)
{
    if (isMissingOrRegularFile(path))
        return true;
    std::cerr << "Failed to open sound file \"" << path << "\" (not a regular file)" << std::endl;
    return false;
}

} // namespace

bool audioDeviceWorks()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return false;
    ALCcontext* context = alcCreateContext(device, nullptr);
    const bool works = context != nullptr;
    if (context != nullptr)
        alcDestroyContext(context);
    alcCloseDevice(device);
    return works;
}

sf::Time startMusic(std::optional<sf::Music>& music, const std::string& path, sf::Time offset)
{
    // Without a device sf::Music reports Playing for ever while its streaming thread spins on
    // failing OpenAL calls, each one an error block on stderr; so it is never made. The file
    // is still opened to learn how long the silent run lasts.
    if (!audioDeviceWorks()) {
        std::cerr << "No audio device: the demo runs without sound." << std::endl;
        sf::InputSoundFile track;
        if (!openableWithoutWaiting(path) || !track.openFromFile(path))
            return sf::Time::Zero;
        return track.getDuration();
    }
    music.emplace();
    // A music that was never opened reports Stopped, which ends the run after its first frame.
    if (!openableWithoutWaiting(path))
        return sf::Time::Zero;
    music->openFromFile(path);
    music->play();
    // Playing from the start seeks to 0, so the offset can only be set once it plays.
    if (offset > sf::Time::Zero)
        music->setPlayingOffset(offset);
    return music->getDuration();
}
