#pragma once

#include "headless/headlessGl.h"
#include "render/glEntryPoints.h"

#include <SFML/Window/Context.hpp>

#include <memory>
#include <string>

// The capture's GL context: EGL's, with no window and no X server, whenever EGL can serve; the
// window library's on the X display only when it cannot. Either way it is current on this
// thread while the object lives, and both tables of entry points are loaded from it.
class CaptureContext
{
public:
    // Null, with one line in `error` saying why and what to install, when neither can serve.
    static std::unique_ptr<CaptureContext> open(bool softwareGl, std::string& error);

    // What renders and how it is reached: "llvmpipe (LLVM 15.0.6, 256 bits), through EGL".
    const std::string& description() const { return renderer; }

    // GL functions by name from this context, for tables of one's own.
    GlFunctionLookup lookup() const;

private:
    CaptureContext() = default;

    std::unique_ptr<HeadlessGl> headless;
    std::unique_ptr<sf::Context> windowSystem;
    std::string renderer;
};
