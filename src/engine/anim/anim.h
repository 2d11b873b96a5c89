// Keyframe playback: brings every node of the scene list to a frame time and
// copies the results into the cameras and the light.
#pragma once

#include "scene/scene.h"

// The frame time in keyframer frames; start_anim puts it back to 0.
extern float fr;

void start_anim(SceneNode *head);
void doobjectanim(SceneNode *head, SceneNode *node, float t);
// The per-frame step: evaluates every node at fr while fr <= Lastframe,
// otherwise rewinds with start_anim.
void next_frame(SceneNode *head);
SceneNode *findobject(SceneNode *head, int id);
Vector Calcnewpos(PosKey **cursor, float t);
Quaternion Calcnewrot(RotKey **cursor, float t);
float Calcnewbank(RollKey **cursor, float t);
