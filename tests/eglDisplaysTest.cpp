// Which EGL displays a headless context tries, and in what order, on machines this one is not:
// the EGL library's functions pointed at a fake machine's GPUs, software device and platforms.
#include "headless/eglDisplays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A machine as EGL describes it: its client extensions and each device's extensions.
struct FakeMachine
{
    // The answer to every client string query, whatever name is asked for.
    const char* clientExtensions;
    // One entry a device, and its position is the device's identity: entry 2 belongs to
    // deviceHandles[2] and deviceDisplays[2]. A machine may have at most four, the length of those
    // arrays.
    std::vector<const char*> deviceExtensions;
};

// Set by the test body and cleared in TearDown. The fakes read it without a null check, so they
// may be called only in between.
const FakeMachine* machine = nullptr;
// Handles that stand for the devices, their displays, and the surfaceless display, by address.
int deviceHandles[4];
// Runs parallel to deviceHandles. Only the addresses matter; the integers are never read.
int deviceDisplays[4];
int surfacelessDisplay;

const char* EGLAPIENTRY fakeQueryString(EGLDisplay, EGLint)
{
    return machine->clientExtensions;
}

// Writes no more handles than the caller has room for, and counts those written, not those that
// exist: room for two on a machine of three gives a count of 2. An empty machine still succeeds,
// with a count of 0.
EGLBoolean EGLAPIENTRY fakeQueryDevices(EGLint most, EGLDeviceEXT* devices, EGLint* count)
{
    *count = 0;
    for (std::size_t i = 0; i < machine->deviceExtensions.size() && *count < most; ++i)
        devices[(*count)++] = &deviceHandles[i];
    return EGL_TRUE;
}

// The handle's distance from the start of deviceHandles is the device's index, so only handles
// given out by fakeQueryDevices are valid here.
const char* EGLAPIENTRY fakeQueryDeviceString(EGLDeviceEXT device, EGLint)
{
    return machine->deviceExtensions[static_cast<int*>(device) - deviceHandles];
}

// A device handle leads to the display of the same index, so a display tells which device it was
// opened from. A platform other than the two below gets no display.
EGLDisplay EGLAPIENTRY fakeGetPlatformDisplay(EGLenum platform, void* native, const EGLint*)
{
    if (platform == EGL_PLATFORM_DEVICE_EXT)
        return &deviceDisplays[static_cast<int*>(native) - deviceHandles];
    if (platform == EGL_PLATFORM_SURFACELESS_MESA)
        return &surfacelessDisplay;
    return EGL_NO_DISPLAY;
}

// Turns addresses into readable names, so that a failed comparison shows the order in words. The
// surfaceless display is tested for first, because the subtraction has meaning only for pointers
// into deviceDisplays.
std::vector<std::string> displayNames(const std::vector<EGLDisplay>& displays)
{
    std::vector<std::string> names;
    for (const EGLDisplay display : displays)
        names.push_back(display == &surfacelessDisplay
                            ? "surfaceless"
                            : "device " +
                                  std::to_string(static_cast<int*>(display) - deviceDisplays));
    return names;
}

constexpr const char* mesaClient = "EGL_EXT_platform_base EGL_EXT_device_base "
                                   "EGL_EXT_platform_device EGL_MESA_platform_surfaceless";
constexpr const char* gpu = "EGL_EXT_device_drm";
constexpr const char* llvmpipe = "EGL_MESA_device_software";

struct DisplayCase
{
    const char* why;
    FakeMachine machine;
    HeadlessDevice device;
    std::vector<std::string> expected;
    bool softwareForced; // LIBGL_ALWAYS_SOFTWARE set for Mesa's surfaceless platform
};

void PrintTo(const DisplayCase& c, std::ostream* out)
{
    *out << c.why;
}

class HeadlessDisplays : public ::testing::TestWithParam<DisplayCase>
{
protected:
    // Starts each case with the variable unset, so that one found set afterwards was set during
    // the case and not inherited from the shell.
    void SetUp() override
    {
        if (const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE"))
            saved = value;
        unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    void TearDown() override
    {
        if (saved)
            setenv("LIBGL_ALWAYS_SOFTWARE", saved->c_str(), 1);
        else
            unsetenv("LIBGL_ALWAYS_SOFTWARE");
        machine = nullptr;
    }

    // Empty when the variable was not set at all, which TearDown must tell apart from set to an
    // empty string.
    std::optional<std::string> saved;
};

TEST_P(HeadlessDisplays, GpusComeFirstAndSoftwareTakesLlvmpipeAlone)
{
    const DisplayCase& c = GetParam();
    machine = &c.machine;
    EglLibrary egl;
    egl.queryString = fakeQueryString;
    egl.getPlatformDisplay = fakeGetPlatformDisplay;
    egl.queryDevices = fakeQueryDevices;
    egl.queryDeviceString = fakeQueryDeviceString;
    EXPECT_EQ(displayNames(candidateDisplays(egl, c.device)), c.expected);
    // Checked after the displays are asked for, since the variable is a side effect of that call.
    EXPECT_EQ(std::getenv("LIBGL_ALWAYS_SOFTWARE") != nullptr, c.softwareForced);
}

// The numbers in the expected names are positions in the case's device list: with {llvmpipe, gpu},
// "device 1" is the GPU and "device 0" is llvmpipe.
INSTANTIATE_TEST_SUITE_P(
    Machines, HeadlessDisplays,
    ::testing::Values(
        DisplayCase{"Mesa on a GPU: the GPU's device, then surfaceless, then llvmpipe",
                    {mesaClient, {llvmpipe, gpu}},
                    HeadlessDevice::any,
                    {"device 1", "surfaceless", "device 0"},
                    false},
        DisplayCase{"Mesa on a GPU with --gl software: llvmpipe's device only",
                    {mesaClient, {llvmpipe, gpu}},
                    HeadlessDevice::software,
                    {"device 0"},
                    false},
        DisplayCase{"Mesa without a GPU: surfaceless, then llvmpipe's device",
                    {mesaClient, {llvmpipe}},
                    HeadlessDevice::any,
                    {"surfaceless", "device 0"},
                    false},
        DisplayCase{"another vendor's GPUs beside Mesa: both GPUs before Mesa's",
                    {mesaClient, {gpu, "EGL_NV_device_cuda", llvmpipe}},
                    HeadlessDevice::any,
                    {"device 0", "device 1", "surfaceless", "device 2"},
                    false},
        DisplayCase{"software with no device list: surfaceless, told to use llvmpipe",
                    {"EGL_EXT_platform_base EGL_MESA_platform_surfaceless", {}},
                    HeadlessDevice::software,
                    {"surfaceless"},
                    true},
        DisplayCase{"no vendor: glvnd's own extensions and no device",
                    {"EGL_EXT_platform_base EGL_EXT_device_base EGL_EXT_platform_device", {}},
                    HeadlessDevice::any,
                    {},
                    false},
        DisplayCase{
            "an EGL without platform displays", {"", {gpu}}, HeadlessDevice::any, {}, false}));

} // namespace
