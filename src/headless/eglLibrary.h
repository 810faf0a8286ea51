#pragma once

// libEGL.so.1, loaded at run time: the EGL functions the headless context calls, and the
// extension strings it reads. Loaded once and never unloaded, so GL pointers stay valid.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string>

struct EglLibrary
{
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLTERMINATEPROC terminate = nullptr;
    PFNEGLBINDAPIPROC bindApi = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLRELEASETHREADPROC releaseThread = nullptr;
    // From extensions; null when the library lacks them.
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC queryDeviceString = nullptr;
};

// The library, or null when it cannot be loaded or lacks a core function.
const EglLibrary* eglLibrary();

// Whether a space-separated extension list (null for none) names this extension.
bool hasExtension(const char* extensions, const std::string& name);
