#pragma once

#include "desktop/liveDemo.h"
#include "desktop/liveTimeline.h"
#include "desktop/shaderFileWatch.h"
#include "desktop/titleReadout.h"
#include "desktop/windowEvents.h"
#include "desktop/workbenchSoundtrack.h"
#include "render/shaderProgram.h"

#include <SFML/Window/Event.hpp>

#include <filesystem>
#include <memory>

// The live demo in a window as a workbench, on every desktop platform: keys that pause, seek and
// step it with the music in step, the shaders rebuilt when their files change, and the title as
// a readout. The platform gives its soundtrack; the shader files' watch is its own too.
class Workbench
{
public:
    struct Parts
    {
        LiveTimeline& timeline;
        WorkbenchSoundtrack& soundtrack;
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

// Only a window is a workbench: full screen, this gives none, and every key but Escape does
// nothing. The shaders are the ones in the run's assets folder.
std::unique_ptr<Workbench> workbenchForRun(const LiveDemoSettings& settings, LiveTimeline& timeline,
                                           WorkbenchSoundtrack& soundtrack,
                                           std::unique_ptr<ShaderProgram>& shaders);

// The keys for the workbench, if there is one; none otherwise.
KeyHandler workbenchKeys(Workbench* workbench);
