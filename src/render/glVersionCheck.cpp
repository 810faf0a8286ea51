#include "render/glVersionCheck.h"

#include "render/glEntryPoints.h"

#include <cctype>
#include <optional>

namespace {

struct GlVersion
{
    int major = 0;
    int minor = 0;
};

constexpr GlVersion neededVersion{3, 3};

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The number at `text`, moving past its digits; empty when there is none, or one too long to be
// a version.
std::optional<int> readNumber(const char*& text)
{
    if (!isDigit(*text))
        return std::nullopt;
    int number = 0;
    for (int digits = 0; isDigit(*text); ++text, ++digits) {
        if (digits == 4)
            return std::nullopt;
        number = number * 10 + (*text - '0');
    }
    return number;
}

bool isEnough(const GlVersion& version)
{
    return version.major > neededVersion.major ||
           (version.major == neededVersion.major && version.minor >= neededVersion.minor);
}

// The first function of the table the look-up could not find; empty when it found them all.
std::string firstMissingFunction()
{
#define KALEIDOR_GL_FIRST_MISSING(name, type)                                                      \
    if (glEntryPoints.name == nullptr)                                                             \
        return #name;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_FIRST_MISSING)
#undef KALEIDOR_GL_FIRST_MISSING
    return "";
}

// The version a GL_VERSION text starts with: "2.1 Mesa 22.3.6", "4.6.0 NVIDIA 535.54.03",
// "3.3 (Compatibility Profile) Mesa 23.2.1". Empty when it starts with none.
std::optional<GlVersion> glVersionFromText(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const std::optional<int> major = readNumber(text);
    if (!major || *text != '.')
        return std::nullopt;
    ++text;
    const std::optional<int> minor = readNumber(text);
    if (!minor)
        return std::nullopt;
    return GlVersion{*major, *minor};
}

} // namespace

std::string glVersionShortfall(const char* text)
{
    const std::optional<GlVersion> version = glVersionFromText(text);
    if (version && isEnough(*version))
        return "";
    const std::string needed = "Kaleidor needs OpenGL 3.3 or later";
    if (text == nullptr || *text == '\0')
        return "the GL driver names no OpenGL version, but " + needed;
    // A text that starts with no version is shown as it is.
    if (!version)
        return "the GL driver gives \"" + std::string(text) + "\", but " + needed;
    return "the GL driver gives OpenGL " + std::string(text) + ", but " + needed;
}

std::string glContextShortfall()
{
    if (glEntryPoints.glGetString == nullptr)
        return glVersionShortfall(nullptr);
    const GLubyte* text = glGetString(GL_VERSION);
    const std::string tooOld = glVersionShortfall(reinterpret_cast<const char*>(text));
    if (!tooOld.empty())
        return tooOld;
    const std::string missing = firstMissingFunction();
    if (!missing.empty())
        return "the GL driver gives OpenGL " + std::string(reinterpret_cast<const char*>(text)) +
               " but not its function " + missing + ", which Kaleidor needs";
    return "";
}
