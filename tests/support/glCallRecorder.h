#pragma once

// Points every entry of glEntryPoints at a function that writes the call as one line of text,
// such as "glBindBuffer(34962, 5)", so a test can compare the order and arguments of the calls.
#include "render/glEntryPoints.h"

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

// The calls since the recorder was made, one text per call.
extern std::vector<std::string> recordedGlCalls;

namespace glCallText {

inline void put(std::ostringstream& out, const char* text)
{
    out << '"' << text << '"';
}
inline void put(std::ostringstream& out, float value)
{
    out << value;
}
inline void put(std::ostringstream& out, double value)
{
    out << value;
}
inline void put(std::ostringstream& out, unsigned char value)
{
    out << unsigned{value};
}
template <typename T> void put(std::ostringstream& out, T value)
{
    // Pointers as their numeric value, so attribute offsets read as "@16"; data is not shown.
    if constexpr (std::is_pointer_v<T>)
        out << '@' << reinterpret_cast<std::uintptr_t>(value);
    else
        out << value;
}

} // namespace glCallText

// The text a call with these arguments is recorded as; tests build their expected lines with it.
template <typename... Args> std::string glCall(const char* name, Args... args)
{
    std::ostringstream out;
    out.precision(9);
    out << name << '(';
    [[maybe_unused]] const char* separator = "";
    ((out << separator, glCallText::put(out, args), separator = ", "), ...);
    out << ')';
    return out.str();
}

// Object names handed out by the recording glCreate* and glGen* functions, counting from 1.
extern GLuint nextRecordedName;

template <typename Tag, typename Pointer> struct GlRecorder;

template <typename Tag, typename Result, typename... Args>
struct GlRecorder<Tag, Result(APIENTRY*)(Args...)>
{
    static Result APIENTRY record(Args... args)
    {
        recordedGlCalls.push_back(glCall(Tag::text, args...));
        if constexpr (std::is_same_v<std::tuple<Args...>, std::tuple<GLsizei, GLuint*>>) {
            // glGen*: hand out fresh names, as the driver would.
            auto [count, names] = std::tuple<Args...>(args...);
            for (GLsizei i = 0; i < count; ++i)
                names[i] = nextRecordedName++;
        }
        if constexpr (!std::is_void_v<Result>) {
            // glCreate* hands out names; every other query answers 0 (no error, location 0, no
            // text).
            if constexpr (std::is_integral_v<Result>)
                if (std::string_view(Tag::text).starts_with("glCreate"))
                    return static_cast<Result>(nextRecordedName++);
            return Result{};
        }
    }
};

// While it lives, every GL call is recorded instead of reaching the driver; the table is put
// back when it goes. Individual entries may be pointed elsewhere after construction.
class GlCallRecorder
{
public:
    GlCallRecorder();
    ~GlCallRecorder();
    GlCallRecorder(const GlCallRecorder&) = delete;
    GlCallRecorder& operator=(const GlCallRecorder&) = delete;

    const std::vector<std::string>& calls() const { return recordedGlCalls; }

private:
    GlEntryPoints savedEntryPoints;
};
