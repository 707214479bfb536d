/*
 * Builds perspective and viewing transforms and multiplies them into the current GL matrix.
 */
#include "engine/core/base/ccMatrix.h"

#include "platform/gles/GL.h"

#include <cmath>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

void normalize(Vec3& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays zero instead of turning into NaNs.
    if (len != 0.0f) {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
}

}  // namespace

void ccPerspective(float fovy, float aspect, float zNear, float zFar) {
    // fovy is the full angle in degrees, so dividing by 360 gives half of it in radians. At 90
    // degrees and zNear 1, ymax is 1.
    float ymax = zNear * std::tan(fovy * 3.1415927f / 360.0f);
    float xmax = ymax * aspect;
    glFrustumf(-xmax, xmax, -ymax, ymax, zNear, zFar);
}

void ccLookAtMatrix(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                    float upY, float upZ, float out[16]) {
    // Points from the centre back to the eye, because the view looks down negative z.
    Vec3 f{eyeX - centerX, eyeY - centerY, eyeZ - centerZ};
    normalize(f);
    Vec3 s = cross(Vec3{upX, upY, upZ}, f);
    Vec3 u = cross(f, s);
    normalize(s);
    normalize(u);
    const Vec3 rows[3] = {s, u, f};
    for (int r = 0; r < 3; ++r) {
        out[r] = rows[r].x;
        out[4 + r] = rows[r].y;
        out[8 + r] = rows[r].z;
        // Moves the eye to the origin: an eye at (0, 0, 5) looking at the origin with y up gives
        // out[14] = -5.
        out[12 + r] = -(rows[r].x * eyeX + rows[r].y * eyeY + rows[r].z * eyeZ);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

void ccLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY,
              float upZ) {
    GLfloat m[16];
    ccLookAtMatrix(eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ, m);
    glMultMatrixf(m);
}
