// Projection and view matrices applied to the current GL matrix.
#pragma once

// Multiplies a perspective frustum onto the current matrix: field of view in
// degrees (vertical), aspect = width / height, near and far planes.
void ccPerspective(float fovy, float aspect, float zNear, float zFar);

// Multiplies the view matrix looking from eye to centre (with `up` upwards) onto
// the current matrix.
void ccLookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY,
              float upZ);

// The matrix ccLookAt multiplies, column-major: the rotation with rows side, up
// and forward (eye - centre), then the translation by minus the eye.
void ccLookAtMatrix(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                    float upY, float upZ, float out[16]);
