#include "render/fieldBuffers.h"
#include "scene/instanceFields.h"
#include "web/pageBridge.h"

#include <emscripten/emscripten.h>
#include <vector>

// WebGL2's buffer read-back, from Emscripten's GL library: the core's entry points have no use
// for it, and its own header would clash with theirs.
extern "C" void glGetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data);

namespace {

// Read through a buffer target no pass uses, so the demo's own bindings stay as they were.
std::vector<glm::mat4> readField(GLuint buffer)
{
    std::vector<glm::mat4> field(fieldSize);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, field.size() * sizeof(glm::mat4), field.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return field;
}

} // namespace

// For the tests: the checksum of the three fields as the GL holds them, to compare with the
// desktop's.
extern "C" EMSCRIPTEN_KEEPALIVE void kaleidorFieldsChecksum()
{
    const InstanceFields fields{readField(sphereField), readField(gaussField),
                                readField(cubeField)};
    pageFieldsChecksum(fieldsChecksum(fields).c_str());
}
