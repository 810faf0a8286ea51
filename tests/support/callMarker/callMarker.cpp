// Preloaded into the real program by tests that must know what it did and in which order:
// every buffer swap, viewport, shader-program deletion, audio-device close and window or context
// destruction is appended as one line to the file that KALEIDOR_CALL_LOG names, with the
// CLOCK_MONOTONIC time (the clock of std::chrono::steady_clock) after the call. With
// KALEIDOR_FRAMES_ON_STDOUT set, each swap also writes "frame" on standard output, through the
// same C stream the program's own lines go to, so their order there is exact.
//
// The GL functions the program resolves by name are caught where it asks for them:
// glXGetProcAddressARB hands back the wrappers below instead of the driver's functions.
#include <GL/gl.h>
#include <GL/glx.h>

#include <AL/alc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

template <typename Function> Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void record(const std::string& what)
{
    static const int logFd = [] {
        const char* path = std::getenv("KALEIDOR_CALL_LOG");
        return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    if (logFd < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                  now.tv_nsec);
    const std::string line = what + stamp;
    // One write per line, so no line is ever split by another thread's.
    [[maybe_unused]] const ssize_t written = write(logFd, line.data(), line.size());
}

using ViewportFunction = void (*)(GLint, GLint, GLsizei, GLsizei);
using NameFunction = void (*)(GLuint);
using DetachFunction = void (*)(GLuint, GLuint);
using ProcAddressFunction = void (*(*)(const GLubyte*))();

ViewportFunction driverViewport = nullptr;
NameFunction driverDeleteProgram = nullptr;
NameFunction driverDeleteShader = nullptr;
DetachFunction driverDetachShader = nullptr;

void markedViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    driverViewport(x, y, width, height);
    record("glViewport " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(width) + " " + std::to_string(height));
}

void markedDeleteProgram(GLuint program)
{
    driverDeleteProgram(program);
    record("glDeleteProgram " + std::to_string(program));
}

void markedDeleteShader(GLuint shader)
{
    driverDeleteShader(shader);
    record("glDeleteShader " + std::to_string(shader));
}

void markedDetachShader(GLuint program, GLuint shader)
{
    driverDetachShader(program, shader);
    record("glDetachShader " + std::to_string(program) + " " + std::to_string(shader));
}

// Hands out the wrapper for a watched name, after remembering the driver's function for it.
template <typename Function>
void (*wrapped(void (*driverFunction)(), Function& remembered, Function wrapper))()
{
    if (driverFunction == nullptr)
        return nullptr;
    remembered = reinterpret_cast<Function>(driverFunction);
    return reinterpret_cast<void (*)()>(wrapper);
}

} // namespace

extern "C" {

void (*glXGetProcAddressARB(const GLubyte* name))()
{
    static const auto driver = realFunction<ProcAddressFunction>("glXGetProcAddressARB");
    void (*function)() = driver(name);
    const char* text = reinterpret_cast<const char*>(name);
    if (std::strcmp(text, "glViewport") == 0)
        return wrapped(function, driverViewport, &markedViewport);
    if (std::strcmp(text, "glDeleteProgram") == 0)
        return wrapped(function, driverDeleteProgram, &markedDeleteProgram);
    if (std::strcmp(text, "glDeleteShader") == 0)
        return wrapped(function, driverDeleteShader, &markedDeleteShader);
    if (std::strcmp(text, "glDetachShader") == 0)
        return wrapped(function, driverDetachShader, &markedDetachShader);
    return function;
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static const auto driver = realFunction<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    static const bool framesOnStdout = std::getenv("KALEIDOR_FRAMES_ON_STDOUT") != nullptr;
    driver(display, drawable);
    record("swap");
    if (framesOnStdout)
        std::fputs("frame\n", stdout);
}

void glXDestroyContext(Display* display, GLXContext context)
{
    static const auto driver = realFunction<void (*)(Display*, GLXContext)>("glXDestroyContext");
    driver(display, context);
    record("glXDestroyContext");
}

int XDestroyWindow(Display* display, Window window)
{
    static const auto real = realFunction<int (*)(Display*, Window)>("XDestroyWindow");
    const int result = real(display, window);
    record("XDestroyWindow " + std::to_string(window));
    return result;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    static const auto real = realFunction<ALCboolean (*)(ALCdevice*)>("alcCloseDevice");
    const ALCboolean result = real(device);
    record("alcCloseDevice");
    return result;
}
}
