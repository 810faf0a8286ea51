/*
 * Swaps the whole GL entry-point table for recording functions and later puts the saved copy back.
 * The log and the name counter are global because plain function pointers carry no object, so
 * recorders share them.
 */
#include "support/glCallRecorder.h"

std::vector<std::string> recordedGlCalls;
GLuint nextRecordedName = 1;

namespace {

// Gives each GL function its own type holding its name, which GlRecorder needs to tell apart
// functions of equal signature.
#define KALEIDOR_GL_RECORDER_TAG(name, type)                                                       \
    struct name##Tag                                                                               \
    {                                                                                              \
        static constexpr const char* text = #name;                                                 \
    };
KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RECORDER_TAG)
#undef KALEIDOR_GL_RECORDER_TAG

} // namespace

GlCallRecorder::GlCallRecorder() : savedEntryPoints(glEntryPoints)
{
    recordedGlCalls.clear();
    nextRecordedName = 1;
#define KALEIDOR_GL_RECORD(name, type) glEntryPoints.name = &GlRecorder<name##Tag, type>::record;
    KALEIDOR_GL_FUNCTIONS(KALEIDOR_GL_RECORD)
#undef KALEIDOR_GL_RECORD
}

GlCallRecorder::~GlCallRecorder()
{
    glEntryPoints = savedEntryPoints;
}
