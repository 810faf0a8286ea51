#include "app/musicPlayback.h"

#include <SFML/Audio/InputSoundFile.hpp>

#include <AL/alc.h>
#include <iostream>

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

sf::Time startMusic(std::optional<sf::Music>& music, const std::string& path)
{
    // Without a device sf::Music reports Playing for ever while its streaming thread spins on
    // failing OpenAL calls, each one an error block on stderr; so it is never made. The file
    // is still decoded far enough to know how long the silent run lasts.
    if (!audioDeviceWorks()) {
        std::cerr << "No audio device: the demo runs without sound." << std::endl;
        sf::InputSoundFile track;
        return track.openFromFile(path) ? track.getDuration() : sf::Time::Zero;
    }
    music.emplace();
    music->openFromFile(path);
    music->play();
    return music->getDuration();
}
