#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>

#include "engine/anim/anim.h"
#include "engine/reset.h"
#include "scene/scene.h"

namespace {

struct Pos {
  float frame, x, y, z;
};
struct Rot {
  float frame;
  Quaternion q;
};
struct Roll {
  float frame, roll;
};

const double kHalf = std::sqrt(0.5);

// Key lists and tracks live here; the nodes come from the scene records.
class Playback : public testing::Test {
protected:
  void SetUp() override { engine_reset(); }
  void TearDown() override { engine_reset(); }

  PosKey *pos_keys(std::initializer_list<Pos> keys) {
    PosKey *first = nullptr, *prev = nullptr;
    for (const Pos &k : keys) {
      PosKey &key = pos_store.emplace_back(PosKey{k.frame, k.x, k.y, k.z, 0.0f, nullptr, prev});
      (prev ? prev->next : first) = &key;
      prev = &key;
    }
    return first;
  }
  RotKey *rot_keys(std::initializer_list<Rot> keys) {
    RotKey *first = nullptr, *prev = nullptr;
    for (const Rot &k : keys) {
      RotKey &key = rot_store.emplace_back(RotKey{k.frame, k.q, nullptr, prev});
      (prev ? prev->next : first) = &key;
      prev = &key;
    }
    return first;
  }
  RollKey *roll_keys(std::initializer_list<Roll> keys) {
    RollKey *first = nullptr, *prev = nullptr;
    for (const Roll &k : keys) {
      RollKey &key = roll_store.emplace_back(RollKey{k.frame, k.roll, nullptr, prev});
      (prev ? prev->next : first) = &key;
      prev = &key;
    }
    return first;
  }
  // A node in front of the list with an id, a parent and an empty track.
  SceneNode *node(int id, int parent = kNoNode) {
    head = newscene(head);
    head->id = id;
    head->parent = parent;
    head->track = &track_store.emplace_back();
    head->track->lastframe = -1.0f;
    return head;
  }
  SceneNode *camera_node(int id, int parent, int slot) {
    SceneNode *n = node(id, parent);
    n->camera = &cameras[slot];
    return n;
  }

  SceneNode *head = nullptr;
  std::deque<PosKey> pos_store;
  std::deque<RotKey> rot_store;
  std::deque<RollKey> roll_store;
  std::deque<Track> track_store;
};

// The Hermite segment written independently in double precision: value and
// shared tangent (B - P) / 2 with the basis functions.
double hermite_reference(double a, double b, double p, double s) {
  const double h1 = 2 * s * s * s - 3 * s * s + 1;
  const double h2 = 3 * s * s - 2 * s * s * s;
  const double h3 = s * s * s - 2 * s * s + s;
  const double h4 = s * s * s - s * s;
  const double m = (b - p) / 2;
  return h1 * a + h2 * b + (h3 + h4) * m;
}

void expect_quaternion_near(const Quaternion &got, const Quaternion &want, double tol,
                            const char *what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
  EXPECT_NEAR(got.w, want.w, tol) << what;
}

} // namespace

TEST_F(Playback, PositionFollowsTheHermiteWithOneSharedTangent) {
  // Two keys: p is the first key itself and m = 5 at both ends.
  struct Case {
    float t, x;
    int cursor; // index of the key the cursor rests on afterwards
  };
  const Case cases[] = {
      {-3.0f, 0.0f, 0}, {0.0f, 0.0f, 0},   {2.5f, 65.0f / 32.0f, 0},
      {5.0f, 5.0f, 0},  {10.0f, 10.0f, 0}, {12.0f, 10.0f, 1},
  };
  for (const Case &c : cases) {
    PosKey *first = pos_keys({{0, 0, 0, 0}, {10, 10, 0, 0}});
    PosKey *cursor = first;
    const Vector v = Calcnewpos(&cursor, c.t);
    EXPECT_EQ(v.x, c.x) << "t = " << c.t;
    EXPECT_EQ(v.y, 0.0f) << "t = " << c.t;
    EXPECT_EQ(cursor, c.cursor == 0 ? first : first->next) << "t = " << c.t;
  }
}

TEST_F(Playback, PositionOverSeveralKeysMatchesAnIndependentHermite) {
  // Uneven spacing and values on every axis; times walk forward through the
  // track with one cursor, as playback does.
  const Pos keys[] = {{0, 1, -2, 0.5f}, {8, 4, 6, -1}, {20, -3, 7, 2}, {26, 5, 5, 5}};
  PosKey *cursor = pos_keys({keys[0], keys[1], keys[2], keys[3]});
  for (float t = 0.0f; t <= 30.0f; t += 0.75f) {
    const Vector v = Calcnewpos(&cursor, t);
    int a = 0;
    while (a < 3 && t > keys[a + 1].frame)
      ++a;
    double want[3];
    if (a == 3 || t == keys[a].frame) {
      want[0] = keys[a].x, want[1] = keys[a].y, want[2] = keys[a].z;
    } else {
      const Pos &ka = keys[a], &kb = keys[a + 1], &kp = keys[a > 0 ? a - 1 : 0];
      const double s = (t - ka.frame) / (kb.frame - ka.frame);
      want[0] = hermite_reference(ka.x, kb.x, kp.x, s);
      want[1] = hermite_reference(ka.y, kb.y, kp.y, s);
      want[2] = hermite_reference(ka.z, kb.z, kp.z, s);
    }
    EXPECT_NEAR(v.x, want[0], 1e-5) << "t = " << t;
    EXPECT_NEAR(v.y, want[1], 1e-5) << "t = " << t;
    EXPECT_NEAR(v.z, want[2], 1e-5) << "t = " << t;
  }
}

TEST_F(Playback, PositionHoldsAtSingleKeysEqualFramesAndTimeGoingBack) {
  PosKey *single = pos_keys({{0, 1, 2, 3}});
  for (float t : {-5.0f, 0.0f, 3.0f, 1000.0f}) {
    const Vector v = Calcnewpos(&single, t);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
  }
  // Two keys on one frame: the time past them takes the last.
  PosKey *same = pos_keys({{4, 1, 0, 0}, {4, 2, 0, 0}, {9, 3, 0, 0}});
  EXPECT_EQ(Calcnewpos(&same, 4.0f).x, 1.0f);
  EXPECT_GT(Calcnewpos(&same, 5.0f).x, 2.0f);
  // Without a rewind an earlier time gives the key at the cursor.
  PosKey *cursor = pos_keys({{0, 0, 0, 0}, {10, 10, 0, 0}, {20, 40, 0, 0}});
  Calcnewpos(&cursor, 15.0f);
  EXPECT_EQ(cursor->frame, 10.0f);
  EXPECT_EQ(Calcnewpos(&cursor, 2.0f).x, 10.0f);
}

TEST_F(Playback, RotationUsesTheDotProductAsTheAngle) {
  const Quaternion id{0, 0, 0, 1};
  const Quaternion quarter{0, 0, -kHalf, kHalf};
  const Quaternion tilted{0.1, 0.2, 0.3, std::sqrt(1 - 0.14)};
  struct Case {
    const char *what;
    Quaternion a, b;
    float t;
    Quaternion want;
    double tol;
  };
  const Case cases[] = {
      {"start", id, quarter, 0.0f, id, 0},
      // Close to, but not, the true spherical blend (0, 0, -0.195090, 0.980785).
      {"quarter way", id, quarter, 2.5f, {0, 0, -0.193595, 0.981082}, 1e-6},
      {"half way is exact", id, quarter, 5.0f, {0, 0, -0.382683, 0.923880}, 1e-6},
      {"end", id, quarter, 10.0f, quarter, 1e-15},
      {"past the end", id, quarter, 11.0f, quarter, 0},
      {"same quaternion at 2.5", tilted, tilted, 2.5f, tilted, 1e-15},
      {"same quaternion at 7", tilted, tilted, 7.0f, tilted, 1e-15},
      // A zero dot product leaves nothing to blend over: a's quaternion.
      {"zero dot", id, {1, 0, 0, 0}, 5.0f, id, 0},
      {"zero dot, a not unit", {0, 0, 0, 3}, {1, 0, 0, 0}, 5.0f, {0, 0, 0, 3}, 0},
      // Opposite quaternions cancel half way: the zero blend is returned as is.
      {"zero blend", {1, 0, 0, 0}, {-1, 0, 0, 0}, 5.0f, {0, 0, 0, 0}, 1e-15},
  };
  for (const Case &c : cases) {
    RotKey *cursor = rot_keys({{0, c.a}, {10, c.b}});
    expect_quaternion_near(Calcnewrot(&cursor, c.t), c.want, c.tol, c.what);
  }
  // A key past its last neighbour stands unchanged, not renormalised.
  RotKey *cursor = rot_keys({{0, id}, {10, {0, 0, 0, 2}}});
  expect_quaternion_near(Calcnewrot(&cursor, 20.0f), {0, 0, 0, 2}, 0, "held");
  // Between keys the blend comes out at unit length.
  cursor = rot_keys({{0, {0, 0, 0, 2}}, {10, {0, 0, 0.5, 0.5}}});
  const Quaternion q = Calcnewrot(&cursor, 3.0f);
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
}

TEST_F(Playback, RollIsLinearBetweenKeys) {
  struct Case {
    float t, roll;
  };
  const Case cases[] = {{-5, 0}, {0, 0}, {10, 30}, {15, 45}, {30, 90}, {45, 90}};
  for (const Case &c : cases) {
    RollKey *cursor = roll_keys({{0, 0}, {30, 90}});
    EXPECT_FLOAT_EQ(Calcnewbank(&cursor, c.t), c.roll) << "t = " << c.t;
  }
  RollKey *cursor = roll_keys({{0, 0}, {30, 90}, {40, -10}});
  EXPECT_FLOAT_EQ(Calcnewbank(&cursor, 35.0f), 40.0f);
  EXPECT_EQ(cursor->frame, 30.0f);
}

TEST_F(Playback, FindObjectReturnsTheFirstNodeWithTheId) {
  SceneNode *later = node(7);
  SceneNode *first = node(7); // the head: found first
  node(3);
  EXPECT_EQ(findobject(head, 7), first);
  EXPECT_NE(findobject(head, 7), later);
  EXPECT_EQ(findobject(head, 3), head);
  EXPECT_EQ(findobject(head, 99), nullptr);
  EXPECT_EQ(findobject(nullptr, 7), nullptr);
}

TEST_F(Playback, CameraTakesPositionTargetAndRollFromItsTrack) {
  SceneNode *cam = camera_node(1, kNoNode, 2);
  cam->track->poskeys = pos_keys({{0, 0, 0, 0}, {10, 10, 0, 0}});
  cam->track->targetkeys = pos_keys({{0, 1, 2, 3}});
  cam->track->rollkeys = roll_keys({{0, 0}, {30, 90}});
  start_anim(head);
  doobjectanim(head, cam, 2.5f);
  EXPECT_EQ(cameras[2].pos.x, 65.0f / 32.0f);
  EXPECT_EQ(cameras[2].target.z, 3.0f);
  EXPECT_FLOAT_EQ(cameras[2].bank, 7.5f);
  EXPECT_EQ(cam->track->lastframe, 2.5f);
  EXPECT_EQ(cameras[2].dirty, 0); // the driver marks the camera, not the playback
  // The same time again is skipped.
  cameras[2].pos.x = 99.0f;
  doobjectanim(head, cam, 2.5f);
  EXPECT_EQ(cameras[2].pos.x, 99.0f);
}

TEST_F(Playback, MissingListsKeepTheStoredResult) {
  SceneNode *cam = camera_node(1, kNoNode, 0);
  cam->track->poskeys = pos_keys({{0, 4, 0, 0}});
  cameras[0].bank = 33.0f;
  cameras[0].target = Vector{5, 5, 5, 5};
  start_anim(head);
  doobjectanim(head, cam, 1.0f);
  // No roll or target track: the track's results are still zero.
  EXPECT_EQ(cameras[0].bank, 0.0f);
  EXPECT_EQ(cameras[0].target.x, 0.0f);
  // A result stored earlier stands.
  cam->track->roll = 12.0f;
  cam->track->target = Vector{1, 2, 3, 0};
  doobjectanim(head, cam, 2.0f);
  EXPECT_EQ(cameras[0].bank, 12.0f);
  EXPECT_EQ(cameras[0].target.y, 2.0f);
  EXPECT_EQ(cameras[0].pos.x, 4.0f);
}

TEST_F(Playback, ParentOffsetIsOneLevelDeep) {
  SceneNode *grand = node(1);
  grand->track->poskeys = pos_keys({{0, 100, 0, 0}});
  SceneNode *parent = node(2, 1);
  parent->track->poskeys = pos_keys({{0, 1, 0, 0}});
  parent->track->targetkeys = pos_keys({{0, 0, 0, 2}});
  SceneNode *cam = camera_node(3, 2, 1);
  cam->track->poskeys = pos_keys({{0, 5, 6, 7}});
  cam->track->targetkeys = pos_keys({{0, 1, 1, 1}});
  SceneNode *lamp = node(4, 2);
  lamp->light = &light[0];
  lamp->track->poskeys = pos_keys({{0, -1, 0, 0}});
  start_anim(head);

  doobjectanim(head, cam, 0.0f);
  EXPECT_EQ(cameras[1].pos.x, 6.0f); // 5 + parent's 1, grandparent's 100 not added
  EXPECT_EQ(cameras[1].pos.y, 6.0f);
  EXPECT_EQ(cameras[1].target.z, 3.0f);
  // The sums are not stored back; the ancestors were brought to the time first.
  EXPECT_EQ(cam->track->pos.x, 5.0f);
  EXPECT_EQ(parent->track->lastframe, 0.0f);
  EXPECT_EQ(grand->track->pos.x, 100.0f);

  doobjectanim(head, lamp, 0.0f);
  EXPECT_EQ(light[0].pos.x, 0.0f);
  EXPECT_EQ(light[0].target.z, 2.0f);
}

TEST_F(Playback, ParentsThatAreMissingTracklessOrCircularShiftNothing) {
  struct Case {
    const char *what;
    int parent_id;
    bool parent_has_track;
  };
  const Case cases[] = {
      {"unknown parent id", 42, true},
      {"parent without a track", 2, false},
      {"parent is the node itself", 3, true},
  };
  for (const Case &c : cases) {
    engine_reset();
    head = nullptr;
    SceneNode *parent = node(2);
    parent->track->poskeys = pos_keys({{0, 1, 1, 1}});
    if (!c.parent_has_track) parent->track = nullptr;
    SceneNode *cam = camera_node(3, c.parent_id, 0);
    cam->track->poskeys = pos_keys({{0, 5, 0, 0}});
    start_anim(head);
    doobjectanim(head, cam, 1.0f);
    EXPECT_EQ(cameras[0].pos.x, 5.0f) << c.what;
    EXPECT_EQ(cameras[0].pos.y, 0.0f) << c.what;
  }
}

TEST_F(Playback, ParentCyclesAndDeepChainsEnd) {
  // a -> b -> c -> b: the link that comes round again counts as no parent.
  SceneNode *b = camera_node(2, 3, 1);
  b->track->poskeys = pos_keys({{0, 10, 0, 0}});
  SceneNode *c = camera_node(3, 2, 2);
  c->track->poskeys = pos_keys({{0, 100, 0, 0}});
  SceneNode *a = camera_node(1, 2, 0);
  a->track->poskeys = pos_keys({{0, 1, 0, 0}});
  start_anim(head);
  doobjectanim(head, a, 0.0f);
  EXPECT_EQ(cameras[0].pos.x, 11.0f);  // a shifted by b
  EXPECT_EQ(cameras[1].pos.x, 110.0f); // b shifted by c
  EXPECT_EQ(cameras[2].pos.x, 100.0f); // c's parent closes the cycle
  // Every node of a long chain is evaluated, deepest ancestor first, without
  // running out of stack.
  engine_reset();
  head = nullptr;
  const int depth = 20000;
  for (int id = 0; id < depth; ++id)
    node(id, id + 1 < depth ? id + 1 : kNoNode)->track->poskeys = pos_keys({{0, 1, 0, 0}});
  SceneNode *leaf = camera_node(depth, 0, 3);
  leaf->track->poskeys = pos_keys({{0, 2, 0, 0}});
  start_anim(head);
  fr = 0.0f;
  Lastframe = 10;
  next_frame(head);
  EXPECT_EQ(cameras[3].pos.x, 3.0f);
  int evaluated = 0;
  for (SceneNode *n = head; n; n = n->next)
    evaluated += n->track->lastframe == 0.0f;
  EXPECT_EQ(evaluated, depth + 1);
}

TEST_F(Playback, NodeWithoutTrackIsLeftAloneWithItsParent) {
  SceneNode *parent = node(1);
  parent->track->poskeys = pos_keys({{0, 1, 0, 0}});
  SceneNode *bare = camera_node(2, 1, 0);
  bare->track = nullptr;
  cameras[0].pos.x = 7.0f;
  start_anim(head);
  doobjectanim(head, bare, 3.0f);
  EXPECT_EQ(cameras[0].pos.x, 7.0f);
  EXPECT_EQ(parent->track->lastframe, -1.0f);
}

TEST_F(Playback, NextFrameEvaluatesUpToLastframeThenRewinds) {
  SceneNode *cam = camera_node(1, kNoNode, 0);
  cam->track->poskeys = pos_keys({{0, 0, 0, 0}, {10, 10, 0, 0}});
  cam->track->rotkeys = rot_keys({{0, {0, 0, 0, 1}}, {10, {0, 0, -kHalf, kHalf}}});
  cam->track->scalekeys = pos_keys({{0, 1, 1, 1}, {10, 2, 2, 2}});
  cam->track->rollkeys = roll_keys({{0, 0}, {10, 20}});
  cam->track->targetkeys = pos_keys({{0, 0, 1, 0}, {10, 0, 2, 0}});
  Lastframe = 10;
  start_anim(head);
  EXPECT_EQ(fr, 0.0f);

  // Rotation and scale are kept in the track only.
  fr = 5.0f;
  next_frame(head);
  EXPECT_EQ(cameras[0].pos.x, 5.0f);
  EXPECT_NEAR(cam->track->rot.z, -0.382683, 5e-7);
  EXPECT_EQ(cam->track->scale.y, 1.5f);
  EXPECT_EQ(cameras[0].bank, 10.0f);

  fr = 10.0f; // at Lastframe: still evaluated
  next_frame(head);
  EXPECT_EQ(cameras[0].pos.x, 10.0f);
  EXPECT_EQ(cameras[0].target.y, 2.0f);

  fr = 12.0f; // past it: rewind instead, nothing evaluated
  next_frame(head);
  EXPECT_EQ(fr, 0.0f);
  EXPECT_EQ(cameras[0].pos.x, 10.0f);
  const Track &tr = *cam->track;
  EXPECT_EQ(tr.curpos, tr.poskeys);
  EXPECT_EQ(tr.currot, tr.rotkeys);
  EXPECT_EQ(tr.curscale, tr.scalekeys);
  EXPECT_EQ(tr.curroll, tr.rollkeys);
  EXPECT_EQ(tr.curtarget, tr.targetkeys);
  EXPECT_EQ(tr.lastframe, 10.0f); // the rewind keeps lastframe

  next_frame(head); // at 0 again
  EXPECT_EQ(cameras[0].pos.x, 0.0f);
  EXPECT_EQ(cameras[0].target.y, 1.0f);
}

TEST_F(Playback, EvaluationAtZeroAfterRewindIsSkippedWhenAlreadyAtZero) {
  SceneNode *cam = camera_node(1, kNoNode, 0);
  cam->track->poskeys = pos_keys({{0, 3, 0, 0}, {10, 13, 0, 0}});
  Lastframe = 10;
  start_anim(head);
  next_frame(head); // evaluates at 0
  EXPECT_EQ(cameras[0].pos.x, 3.0f);
  cameras[0].pos.x = -1.0f;
  start_anim(head);
  next_frame(head); // lastframe is already 0: skipped
  EXPECT_EQ(cameras[0].pos.x, -1.0f);
}
