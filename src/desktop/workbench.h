#pragma once

#include "desktop/liveTimeline.h"
#include "desktop/playbackClock.h"
#include "desktop/shaderFileWatch.h"
#include "desktop/titleReadout.h"
#include "render/shaderProgram.h"

#include <SFML/Audio/Music.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/Window/Event.hpp>

#include <filesystem>
#include <memory>
#include <optional>

// The live demo in a window as a workbench: keys that pause, seek and step it with the music in
// step, the shaders rebuilt when their files change, and the title as a readout.
class Workbench
{
public:
    struct Parts
    {
        LiveTimeline& timeline;
        PlaybackClock& playback;
        std::optional<sf::Music>& music;
        sf::Time trackLength;
        std::unique_ptr<ShaderProgram>& shaders;
        std::filesystem::path vertexPath;
        std::filesystem::path fragmentPath;
    };
    explicit Workbench(const Parts& parts);

    void handleKey(const sf::Event::KeyEvent& key);

    // Before the frame is drawn: shaders whose files changed are rebuilt.
    void reloadChangedShaders();

    // After the frame is shown: the title, when it is due.
    void frameShown(sf::Window& window);

private:
    void togglePause();
    void seek(double seconds);

    Parts parts;
    ShaderFileWatch shaderWatch;
    TitleReadout title;
};
