#pragma once

// Keeps, by value, every matrix the code uploads with glUniformMatrix4fv, while still passing
// each call on to the entry it found there (the driver, or a recorder of calls).
#include <glm/mat4x4.hpp>

#include <vector>

class MatrixUploads
{
public:
    // Takes over the glUniformMatrix4fv entry; make it after any recorder it should pass calls to.
    MatrixUploads();
    // Puts the entry back.
    ~MatrixUploads();
    MatrixUploads(const MatrixUploads&) = delete;
    MatrixUploads& operator=(const MatrixUploads&) = delete;

    // The matrices uploaded since this was made or cleared, in order.
    static std::vector<glm::mat4>& matrices();
};
