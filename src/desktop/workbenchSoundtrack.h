#pragma once

// What the workbench moves together: the moment of the demo the picture shows and the music
// heard with it. Each platform gives its own (its music and the clock that goes with it); the
// keys, the picture's hold and the shader reload are the workbench's, the same everywhere.
class WorkbenchSoundtrack
{
public:
    virtual ~WorkbenchSoundtrack() = default;

    // The moment shown, in seconds; it stands still while paused.
    virtual double seconds() const = 0;
    virtual bool paused() const = 0;
    // The music stops where it is heard, or plays on from there.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The moment and the music go to `seconds`; paused, they stay paused there.
    virtual void jumpTo(double seconds) = 0;
    // The track's length, the furthest a seek may go.
    virtual double lengthSeconds() const = 0;
};
