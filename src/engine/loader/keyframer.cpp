// The keyframer chunks: the frame range, the node blocks with their headers,
// and the position, rotation, scale and roll tracks.
#include <bit>
#include <cmath>

#include "core/fatal.h"
#include "core/strings.h"
#include "engine/loader/quaternion.h"
#include "engine/loader/walk.h"
#include "scene/arena.h"

Quaternion QNormalize(Quaternion q) {
  const float len = static_cast<float>(std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z));
  if (len == 0.0f) return Quaternion{0.0, 0.0, 0.0, 1.0};
  const double scale = 1.0 / len;
  return Quaternion{q.x * scale, q.y * scale, q.z * scale, q.w * scale};
}

Quaternion QFromAxis(float angle, float x, float y, float z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  Quaternion q{0.0, 0.0, 0.0, 1.0};
  if (std::fabs(len) > 0.000001) {
    const double h = angle * -0.5;
    const double s = std::sin(h);
    x = x / len;
    y = y / len;
    z = z / len;
    q = Quaternion{x * s, y * s, z * s, std::cos(h)};
  }
  return QNormalize(q);
}

Quaternion QMUL(Quaternion a, Quaternion b) {
  return Quaternion{
      a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
      a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
      a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x,
      a.w * b.w - (a.y * b.y + a.x * b.x + a.z * b.z),
  };
}

namespace {

constexpr std::size_t kKeyNameLength = 255; // characters of a node header's name kept

template <typename T> T *new_record() {
  auto *record = static_cast<T *>(scene_alloc(sizeof(T)));
  if (!record) fatal_exit(""); // status 255 and no message
  return record;
}

void node_block(WalkState &w, NodeKind kind) {
  w.kind = kind;
  w.node_id = kNoNode;
}

void frame_range(WalkState &w) {
  const auto first = static_cast<int32_t>(w.in.u32());
  const auto last = static_cast<int32_t>(w.in.u32());
  Firstframe = first;
  Lastframe = last;
}

// Selects the node that the tracks after it animate: the newest node of that
// name, or a new node with an empty Object (dummies arrive this way).
void node_header(WalkState &w) {
  std::string name = w.in.str();
  if (name.size() > kKeyNameLength) name.resize(kKeyNameLength);
  w.in.u16(); // flags, unused
  w.in.u16();
  const uint16_t parent = w.in.u16();

  SceneNode *node = w.names.find(name);
  if (!node) {
    node = w.head = newscene(w.head);
    node->object = newobject();
    w.names.add(node);
  }
  node->parent = parent;
  node->id = w.node_id;
  if (!node->track) node->track = new_record<Track>();
  node->track->lastframe = -1.0f;

  w.node = node;
  w.object = node->object;
  Track &t = *node->track;
  const bool target = w.kind == NodeKind::camera_target || w.kind == NodeKind::light_target;
  w.pos_slot = target ? &t.targetkeys : &t.poskeys;
  w.rot_slot = &t.rotkeys;
  w.scale_slot = &t.scalekeys;
  w.roll_slot = &t.rollkeys;
}

void instance_name(WalkState &w) {
  const std::string name = w.in.str();
  if (w.node) w.names.rename(w.node, name);
}

// Reads a track's header and walks its keys: each key's header (frame, spline
// flags and one float per set flag bit, dropped) and then `data_size` bytes
// of data that `read_key` takes. A count that runs past the chunk is cut at
// the chunk's end.
template <typename ReadKey>
void for_each_key(ChunkReader &in, std::size_t data_size, ReadKey read_key) {
  in.skip(10);
  const uint32_t count = in.u32() & 0xffff;
  for (uint32_t i = 0; i < count; ++i) {
    if (!in.fits(6)) return in.seek(in.chunk().end());
    const float frame = static_cast<float>(in.u32() & 0xffff);
    const uint16_t spline = in.u16();
    const std::size_t extra = 4 * static_cast<std::size_t>(std::popcount(spline));
    if (!in.fits(extra + data_size)) return in.seek(in.chunk().end());
    in.skip(extra);
    read_key(frame);
  }
}

template <typename Key> void append_key(Key **slot, Key *&last, Key *key) {
  if (!last) {
    *slot = key;
  } else {
    last->next = key;
    key->prev = last;
  }
  last = key;
}

void position_track(WalkState &w, PosKey **slot) {
  PosKey *last = nullptr;
  for_each_key(w.in, 12, [&](float frame) {
    const float x = read_finite(w.in, "a key value");
    const float y = read_finite(w.in, "a key value");
    const float z = read_finite(w.in, "a key value");
    if (!slot) return;
    auto *key = new_record<PosKey>();
    key->frame = frame;
    key->x = to_scene_units(x);
    key->y = to_scene_units(y);
    key->z = to_scene_units(z);
    append_key(slot, last, key);
  });
}

// The file's rotations are relative to the previous key; each key keeps the
// accumulated, absolute rotation.
void rotation_track(WalkState &w) {
  RotKey *last = nullptr;
  for_each_key(w.in, 16, [&](float frame) {
    const float angle = read_finite(w.in, "a key value");
    const float x = read_finite(w.in, "a key value");
    const float y = read_finite(w.in, "a key value");
    const float z = read_finite(w.in, "a key value");
    if (!w.rot_slot) return;
    auto *key = new_record<RotKey>();
    key->frame = frame;
    const Quaternion q = QFromAxis(angle, x, y, z);
    key->q = last ? QNormalize(QMUL(q, last->q)) : q;
    append_key(w.rot_slot, last, key);
  });
}

void roll_track(WalkState &w) {
  RollKey *last = nullptr;
  for_each_key(w.in, 4, [&](float frame) {
    const float roll = read_finite(w.in, "a key value");
    if (!w.roll_slot) return;
    auto *key = new_record<RollKey>();
    key->frame = frame;
    key->roll = roll;
    append_key(w.roll_slot, last, key);
  });
}

} // namespace

bool handle_keyframer_chunk(WalkState &w, const ChunkHeader &h) {
  switch (h.id) {
  case 0xB000:
    return true;
  case 0xB002:
    node_block(w, NodeKind::object);
    return true;
  case 0xB003:
    node_block(w, NodeKind::camera);
    return true;
  case 0xB004:
    node_block(w, NodeKind::camera_target);
    return true;
  case 0xB005:
    node_block(w, NodeKind::light);
    return true;
  case 0xB006:
    node_block(w, NodeKind::light_target);
    return true;
  case 0xB007:
    node_block(w, NodeKind::light);
    return true;
  case 0xB008:
    frame_range(w);
    return true;
  case 0xB010:
    node_header(w);
    return true;
  case 0xB011:
    instance_name(w);
    return true;
  case 0xB013:
    w.in.skip(12);
    return true; // the pivot: read, not used
  case 0xB020:
    position_track(w, w.pos_slot);
    return true;
  case 0xB021:
    rotation_track(w);
    return true;
  case 0xB022:
    position_track(w, w.scale_slot);
    return true;
  case 0xB024:
    roll_track(w);
    return true;
  case 0xB030:
    w.node_id = w.in.u16();
    return true;
  default:
    return false;
  }
}
