// The keyframer chunks and the quaternion operations behind the rotation keys.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/loader/quaternion.h"
#include "scene_fixture.h"

using namespace fixture;
using threeds::Key;

namespace {

constexpr double kPi = std::numbers::pi;
// sqrt(0.5) is both sin and cos of pi / 4, the components of a quarter turn's quaternion.
const double kHalfSqrt2 = std::sqrt(0.5);

// Compares each of x, y, z and w within tolerance, labelling any failure with what.
void expect_quaternion(const Quaternion &q, double x, double y, double z, double w,
                       double tolerance, const std::string &what) {
  EXPECT_NEAR(q.x, x, tolerance) << what;
  EXPECT_NEAR(q.y, y, tolerance) << what;
  EXPECT_NEAR(q.z, z, tolerance) << what;
  EXPECT_NEAR(q.w, w, tolerance) << what;
}

const std::vector<threeds::Vec3> kTriangle = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};

} // namespace

TEST(Quaternion, FromAxisUsesTheNegatedHalfAngle) {
  struct Case {
    float angle, x, y, z;
    double qx, qy, qz, qw;
  };
  // The angles are float, so the expected components are met only to 1e-6.
  const float pi = static_cast<float>(kPi);
  const Case cases[] = {
      {0, 0, 0, 1, 0, 0, 0, 1},
      {pi, 0, 0, 1, 0, 0, -1, 0},
      {pi, 0, 0, 5, 0, 0, -1, 0}, // the axis is normalised
      {pi / 2, 0, 0, 1, 0, 0, -kHalfSqrt2, kHalfSqrt2},
      {pi / 2, 1, 0, 0, -kHalfSqrt2, 0, 0, kHalfSqrt2},
      {-pi / 2, 0, 3, 0, 0, kHalfSqrt2, 0, kHalfSqrt2},
      {2.0f, 0, 0, 0, 0, 0, 0, 1},          // no axis: identity
      {2.0f, 0, 0, 0.0000009f, 0, 0, 0, 1}, // shorter than 0.000001
  };
  for (const Case &c : cases) {
    // The result is (-sin(a/2) times the normalised axis, cos(a/2)). With pi about z that is
    // sin(pi/2) = 1 negated, giving (0, 0, -1, 0); a negative angle flips the sign, so -pi/2 about
    // y gives +h.
    const Quaternion q = QFromAxis(c.angle, c.x, c.y, c.z);
    expect_quaternion(q, c.qx, c.qy, c.qz, c.qw, 1e-6,
                      "angle " + std::to_string(c.angle) + " axis z " + std::to_string(c.z));
  }
}

TEST(Quaternion, ProductAndNormalisation) {
  struct Case {
    Quaternion a, b, product;
  };
  const Quaternion id{0, 0, 0, 1};
  const Quaternion a{0.1, -0.2, 0.3, 0.9};
  const Case cases[] = {
      {a, id, a},
      {id, a, a},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},
      {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}},
  };
  for (const Case &c : cases) {
    // The cases fix the order of the product: i times j is k, j times i is -k, and k times k is
    // -1.
    const Quaternion p = QMUL(c.a, c.b);
    expect_quaternion(p, c.product.x, c.product.y, c.product.z, c.product.w, 1e-15, "QMUL");
  }
  // A zero quaternion normalises to the identity instead of dividing by zero; (0,0,3,4) has length
  // 5, giving (0, 0, 0.6, 0.8).
  expect_quaternion(QNormalize({0, 0, 0, 0}), 0, 0, 0, 1, 0, "zero");
  expect_quaternion(QNormalize({0, 0, 3, 4}), 0, 0, 0.6, 0.8, 1e-7, "3-4-5");
  expect_quaternion(QNormalize({2, 0, 0, 0}), 1, 0, 0, 0, 0, "axis");
}

TEST(Keyframer, PositionKeysAreScaledAndFramesKeepTheLow16Bits) {
  const Loaded r = load(scene_file(
      [](ChunkWriter &w) {
        threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
      },
      [](ChunkWriter &w) {
        threeds::begin_node(w, threeds::kObjectNode, 0, "Box");
        threeds::write_pivot(w, {1, 2, 3});
        threeds::write_track(w, threeds::kPositionTrack,
                             threeds::Track{0, {{20, {10, -20, 40}}, {0x10005, {0, 0, 2}}}});
        threeds::write_track(w, threeds::kScaleTrack, threeds::Track{0, {{0, {20, 20, 40}}}});
        w.end();
      },
      -5, 250));
  ASSERT_NE(r.head, nullptr) << r.reason;
  // The frame range passed to scene_file (-5, 250) ends up in these globals.
  EXPECT_EQ(Firstframe, -5);
  EXPECT_EQ(Lastframe, 250);
  const Track &t = *r.head->track;
  ASSERT_EQ(key_count(t.poskeys), 2);
  const PosKey &k = *t.poskeys;
  EXPECT_EQ(k.frame, 20.0f);
  // Position values are divided by 20: (10, -20, 40) becomes (0.5, -1, 2). The pivot (1,2,3) does
  // not shift them.
  EXPECT_FLOAT_EQ(k.x, 0.5f);
  EXPECT_FLOAT_EQ(k.y, -1.0f);
  EXPECT_FLOAT_EQ(k.z, 2.0f);
  EXPECT_EQ(k.w, 0.0f);
  EXPECT_EQ(k.prev, nullptr);
  EXPECT_EQ(k.next->frame, 5.0f);
  EXPECT_EQ(k.next->prev, &k);
  EXPECT_EQ(k.next->next, nullptr);
  ASSERT_EQ(key_count(t.scalekeys), 1);
  EXPECT_FLOAT_EQ(t.scalekeys->x, 1.0f) << "scale factors are scaled like lengths";
  EXPECT_FLOAT_EQ(t.scalekeys->z, 2.0f);
  // lastframe -1 and empty cursors are left for the playback to set.
  EXPECT_EQ(t.lastframe, -1.0f);
  EXPECT_EQ(t.rotkeys, nullptr);
  EXPECT_EQ(t.curpos, nullptr) << "cursors wait for the playback";
}

TEST(Keyframer, RotationKeysAccumulateIntoAbsoluteQuaternions) {
  const float quarter = static_cast<float>(kPi / 2);
  const Loaded r = load(scene_file(
      [](ChunkWriter &w) {
        threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
      },
      [&](ChunkWriter &w) {
        threeds::begin_node(w, threeds::kObjectNode, 0, "Box");
        // Rotation keys are relative. The quarter turns about z add up to pi/2, pi and 3 pi / 2;
        // the axis (0,0,2) is normalised first. The last key has angle 0, so its x axis does not
        // change the sum.
        threeds::write_track(w, threeds::kRotationTrack,
                             threeds::Track{0,
                                            {{0, {quarter, 0, 0, 1}},
                                             {10, {quarter, 0, 0, 1}},
                                             {20, {quarter, 0, 0, 2}},
                                             {30, {0, 1, 0, 0}}}});
        w.end();
      }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  const RotKey *k = r.head->track->rotkeys;
  ASSERT_EQ(key_count(k), 4);
  expect_quaternion(k->q, 0, 0, -kHalfSqrt2, kHalfSqrt2, 1e-7, "first key");
  expect_quaternion(k->next->q, 0, 0, -1, 0, 1e-7, "pi about z");
  // At 3 pi / 2 both sin and cos of 3 pi / 4 have magnitude h, with cos negative, giving (0, 0,
  // -h, -h).
  expect_quaternion(k->next->next->q, 0, 0, -kHalfSqrt2, -kHalfSqrt2, 1e-7, "3 pi / 2 about z");
  expect_quaternion(k->next->next->next->q, 0, 0, -kHalfSqrt2, -kHalfSqrt2, 1e-7,
                    "a zero angle keeps the rotation");
  EXPECT_EQ(k->next->next->frame, 20.0f);
  EXPECT_EQ(k->next->prev, k);
}

// One float per set bit of the spline flags precedes a key's data.
TEST(Keyframer, SplineFlagsAreFollowedByOneFloatPerSetBit) {
  struct Case {
    uint16_t flags;
    int floats;
  };
  // Each case sets bits whose count gives the number of spline floats; 0xffff has all 16 set.
  const Case cases[] = {{0x0000, 0}, {0x0003, 2}, {0x8000, 1}, {0x001f, 5}, {0xffff, 16}};
  for (const Case &c : cases) {
    threeds::Track track;
    Key key{7, {40, 60, 80}, c.flags, std::vector<float>(c.floats, 123.0f)};
    track.keys = {key, Key{9, {20, 20, 20}}};
    const Loaded r = load(scene_file({}, [&](ChunkWriter &w) {
      threeds::begin_node(w, threeds::kObjectNode, 0, "Dummy");
      threeds::write_track(w, threeds::kPositionTrack, track);
      w.end();
    }));
    ASSERT_NE(r.head, nullptr) << r.reason;
    const PosKey *k = r.head->track->poskeys;
    ASSERT_EQ(key_count(k), 2) << "flags " << c.flags;
    EXPECT_EQ(k->frame, 7.0f);
    // (40, 60, 80) loads as x 2 and z 4 only if exactly the right number of spline floats was
    // skipped. The next key's frame 9 confirms the reader stayed in step.
    EXPECT_FLOAT_EQ(k->x, 2.0f) << "flags " << c.flags;
    EXPECT_FLOAT_EQ(k->z, 4.0f) << "flags " << c.flags;
    EXPECT_EQ(k->next->frame, 9.0f);
  }
}

TEST(Keyframer, CameraAndTargetNodesShareOneTrack) {
  const Loaded r = load(scene_file(
      [](ChunkWriter &w) {
        threeds::write_camera_object(w, "Camera01", {0, -100, 0}, {0, 0, 0}, 0, 35);
      },
      [](ChunkWriter &w) {
        threeds::begin_node(w, threeds::kCameraNode, 1, "Camera01");
        threeds::write_track(w, threeds::kPositionTrack, threeds::Track{0, {{0, {0, -100, 0}}}});
        threeds::write_track(w, threeds::kRollTrack, threeds::Track{0, {{0, {0}}, {30, {90}}}});
        w.end();
        // The target node names the same camera, so it merges into the camera's node rather than
        // adding a second one. Its id 2 and parent 7 replace the camera node's.
        threeds::begin_node(w, threeds::kCameraTargetNode, 2, "Camera01", 7);
        threeds::write_track(
            w, threeds::kPositionTrack,
            threeds::Track{0, {{0, {0, 0, 0}}, {15, {20, 0, 0}}, {30, {40, 0, 0}}}});
        w.end();
      }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  ASSERT_EQ(list_length(r.head), 1);
  const SceneNode &n = *r.head;
  EXPECT_EQ(n.camera, &cameras[0]);
  EXPECT_EQ(n.object, nullptr);
  EXPECT_EQ(n.id, 2) << "the target node's id";
  EXPECT_EQ(n.parent, 7) << "and its parent";
  EXPECT_EQ(key_count(n.track->poskeys), 1);
  EXPECT_EQ(key_count(n.track->targetkeys), 3);
  // Target positions go to targetkeys and are divided by 20 like positions: 20 becomes 1.
  EXPECT_FLOAT_EQ(n.track->targetkeys->next->x, 1.0f);
  ASSERT_EQ(key_count(n.track->rollkeys), 2);
  EXPECT_EQ(n.track->rollkeys->next->roll, 90.0f) << "roll is kept as read";
}

TEST(Keyframer, NodeWithoutObjectBlockBecomesANodeWithAnEmptyObject) {
  const Loaded r = load(scene_file(
      [](ChunkWriter &w) {
        threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
      },
      [](ChunkWriter &w) {
        // "$$$DUMMY" matches no object, so the node gets a new empty object; its instance name
        // "Pivot" becomes the node's name.
        threeds::begin_node(w, threeds::kObjectNode, 0, "$$$DUMMY");
        threeds::write_instance_name(w, "Pivot");
        threeds::write_track(w, threeds::kPositionTrack, threeds::Track{0, {{0, {20, 0, 0}}}});
        w.end();
        threeds::begin_node(w, threeds::kObjectNode, 1, "Box", 0);
        w.end();
        threeds::begin_node(w, threeds::kObjectNode, 2, "$$$DUMMY"); // matches nothing again
        w.end();
      }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(list_length(r.head), 3);
  // Three objects: Box plus one empty object for each of the two dummies.
  EXPECT_EQ(objcnt, 3);
  SceneNode *pivot = node_named(r.head, "Pivot");
  ASSERT_NE(pivot, nullptr);
  ASSERT_NE(pivot->object, nullptr);
  EXPECT_EQ(pivot->object->vertcnt, 0u);
  EXPECT_EQ(pivot->object->facecnt, 0u);
  EXPECT_EQ(pivot->id, 0);
  EXPECT_EQ(pivot->parent, kNoNode);
  EXPECT_EQ(key_count(pivot->track->poskeys), 1);
  EXPECT_EQ(node_named(r.head, "Box")->parent, 0);
  // The head is the node created last, the second dummy with id 2, which has no instance name.
  EXPECT_STREQ(r.head->name, "") << "the second dummy has no instance name";
  EXPECT_EQ(r.head->id, 2);
}

TEST(Keyframer, HeaderFindsTheNewestNodeOfItsNameAndRenamesFollowTheIndex) {
  const Loaded r = load(scene_file(
      [](ChunkWriter &w) {
        threeds::write_mesh_object(w, "Twin", mesh(kTriangle, {{0, 1, 2}}));
        threeds::write_light_object(w, "Twin", {0, 0, 0});
      },
      [](ChunkWriter &w) {
        // Two objects share the name "Twin". The header takes the one read last, the light, and
        // the instance name renames it "Lamp".
        threeds::begin_node(w, threeds::kLightNode, 4, "Twin"); // the light: newest
        threeds::write_instance_name(w, "Lamp");
        w.end();
        // The light no longer answers to "Twin", so this header finds the mesh.
        threeds::begin_node(w, threeds::kObjectNode, 5, "Twin"); // now the mesh
        w.end();
        // The target header searches by the new name. Its position keys become the light's
        // targetkeys, and its id 6 replaces the light node's id.
        threeds::begin_node(w, threeds::kLightTargetNode, 6, "Lamp"); // the renamed light
        threeds::write_track(w, threeds::kPositionTrack, threeds::Track{0, {{0, {0, 0, 0}}}});
        w.end();
      }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(list_length(r.head), 2);
  SceneNode *lamp = node_named(r.head, "Lamp");
  SceneNode *twin = node_named(r.head, "Twin");
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(twin, nullptr);
  EXPECT_NE(lamp->light, nullptr);
  EXPECT_EQ(lamp->id, 6);
  EXPECT_EQ(key_count(lamp->track->targetkeys), 1);
  EXPECT_EQ(lamp->track->poskeys, nullptr);
  EXPECT_NE(twin->object, nullptr);
  EXPECT_EQ(twin->id, 5);
}

TEST(Keyframer, ASecondTrackOfTheSameKindReplacesTheFirst) {
  const Loaded r = load(scene_file({}, [](ChunkWriter &w) {
    threeds::begin_node(w, threeds::kObjectNode, 0, "D");
    threeds::write_track(w, threeds::kPositionTrack,
                         threeds::Track{0, {{0, {0, 0, 0}}, {1, {0, 0, 0}}}});
    // The second position track replaces the first, leaving the single key at frame 8.
    threeds::write_track(w, threeds::kPositionTrack, threeds::Track{0, {{8, {20, 0, 0}}}});
    w.end();
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  ASSERT_EQ(key_count(r.head->track->poskeys), 1);
  EXPECT_EQ(r.head->track->poskeys->frame, 8.0f);
}

// A track whose last key has its header in the chunk but its data cut off by
// the chunk's end: the keys before it load, the cut key is dropped, and the
// walk goes on with the next node.
TEST(Keyframer, AKeyWhoseDataIsCutByTheChunksEndIsDroppedWithTheKeysBeforeIt) {
  struct Case {
    const char *what;
    uint16_t track;
    std::vector<Key> keys;            // the last one written short
    std::vector<float> frames_loaded; // the keys that must remain
  };
  const Case cases[] = {
      {"position, two of three floats",
       threeds::kPositionTrack,
       {{3, {20, 0, 0}}, {9, {40, 0}}},
       {3}},
      {"position, header alone",
       threeds::kPositionTrack,
       {{3, {20, 0, 0}}, {6, {40, 0, 0}}, {9, {}}},
       {3, 6}},
      {"position, spline floats but no data",
       threeds::kPositionTrack,
       {{3, {20, 0, 0}}, {9, {}, 0x0003, {0.5f, 0.5f}}},
       {3}},
      {"rotation, three of four floats",
       threeds::kRotationTrack,
       {{3, {1, 0, 0, 1}}, {9, {1, 0, 0}}},
       {3}},
      {"roll, header alone", threeds::kRollTrack, {{3, {30}}, {9, {}}}, {3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded r = load(scene_file({}, [&](ChunkWriter &w) {
      threeds::begin_node(w, threeds::kObjectNode, 0, "$$$DUMMY");
      threeds::write_instance_name(w, "Cut");
      threeds::write_track(w, c.track, threeds::Track{0, c.keys});
      w.end();
      threeds::begin_node(w, threeds::kObjectNode, 1, "$$$DUMMY");
      threeds::write_instance_name(w, "After");
      threeds::write_track(w, threeds::kPositionTrack, threeds::Track{0, {{5, {20, 0, 0}}}});
      w.end();
    }));
    // A refusal is recorded and the loop goes on, so one bad case does not hide the rest.
    if (r.head == nullptr) {
      ADD_FAILURE() << "refused: " << r.reason;
      continue;
    }
    const SceneNode *cut = node_named(r.head, "Cut");
    ASSERT_NE(cut, nullptr);
    std::vector<float> frames;
    // Frames are gathered from all three lists, since each case fills only one of them.
    for (const PosKey *k = cut->track->poskeys; k; k = k->next)
      frames.push_back(k->frame);
    for (const RotKey *k = cut->track->rotkeys; k; k = k->next)
      frames.push_back(k->frame);
    for (const RollKey *k = cut->track->rollkeys; k; k = k->next)
      frames.push_back(k->frame);
    EXPECT_EQ(frames, c.frames_loaded);
    if (c.track == threeds::kPositionTrack) {
      // The surviving first key's 20 loads as 1.0, so the cut key did not shift the reader inside
      // the earlier keys.
      EXPECT_FLOAT_EQ(cut->track->poskeys->x, 1.0f);
    }
    const SceneNode *after = node_named(r.head, "After");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(key_count(after->track->poskeys), 1);
  }
}
