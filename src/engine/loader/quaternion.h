// The quaternion operations the keyframer uses to turn the file's relative
// angle-axis rotation keys into absolute unit quaternions.
#pragma once

#include "scene/scene.h"

// The unit quaternion of a rotation by `angle` radians about (x, y, z), with
// the half-angle negated as the engine uses it; an axis shorter than 0.000001
// gives the identity.
Quaternion QFromAxis(float angle, float x, float y, float z);
// The product a * b.
Quaternion QMUL(Quaternion a, Quaternion b);
// q scaled to unit length; the zero quaternion gives the identity.
Quaternion QNormalize(Quaternion q);
