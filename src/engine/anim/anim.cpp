#include "engine/anim/anim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

float fr;

namespace {

// The keys either side of a time: a at or before it, b after it, and the blend
// fraction between them. `held` means the time lies past the last key, whose
// value then stands unchanged.
template <typename Key> struct Segment {
  Key *a;
  Key *b;
  float s;
  bool held;
};

// Walks forward from the cursor to the keys around t, moving the cursor onto
// every key that t has passed. The cursor never moves back.
template <typename Key> Segment<Key> find_segment(Key **cursor, float t) {
  Key *k = *cursor;
  Segment<Key> seg{k, k, 0.0f, false};
  if (t > k->frame) {
    for (;;) {
      Key *n = seg.a->next;
      if (!n) {
        seg.held = true;
        return seg;
      }
      if (t > n->frame) {
        seg.a = n;
        *cursor = n;
      } else {
        seg.b = n;
        break;
      }
    }
  }
  if (seg.b->frame != seg.a->frame) seg.s = (t - seg.a->frame) / (seg.b->frame - seg.a->frame);
  return seg;
}

Vector value_of(const PosKey &k) { return Vector{k.x, k.y, k.z, k.w}; }

// Cubic Hermite between A and B. Both ends share the tangent m, half of B - P
// with P the key before A: the curve leaves A and reaches B in the same
// direction.
float hermite(float a, float b, float p, float h1, float h2, float h3, float h4) {
  const float m = (a - p) + ((b - a) - (a - p)) * 0.5f;
  return h1 * a + h2 * b + h3 * m + h4 * m;
}

// The scene list as one animation pass looks it up: the nodes in list order,
// the first node with each id (as findobject would return it) and each
// node's place in the list, all in sorted arrays. The arrays are kept from
// pass to pass, so a pass allocates nothing once they have grown to the
// list's length.
struct ListIndex {
  std::vector<std::pair<int32_t, uint32_t>> by_id;                // (id, place), by id then place
  std::vector<std::pair<const SceneNode *, uint32_t>> by_address; // (node, place), by address
  std::vector<SceneNode *> nodes;                                 // list order
  std::vector<uint32_t> reached;                                  // by place; see Pass

  void build(SceneNode *head) {
    by_id.clear();
    by_address.clear();
    nodes.clear();
    for (SceneNode *n = head; n; n = n->next) {
      const auto place = static_cast<uint32_t>(nodes.size());
      by_id.emplace_back(n->id, place);
      by_address.emplace_back(n, place);
      nodes.push_back(n);
    }
    std::sort(by_id.begin(), by_id.end());
    std::sort(by_address.begin(), by_address.end());
    // One more place than the list has, for a node outside it (see place_of).
    reached.assign(nodes.size() + 1, 0);
  }

  // The node's parent, or null when it has none or names no node.
  SceneNode *parent_of(const SceneNode *node) const {
    if (node->parent == kNoNode) return nullptr;
    const auto it =
        std::lower_bound(by_id.begin(), by_id.end(), std::pair<int32_t, uint32_t>{node->parent, 0});
    return it == by_id.end() || it->first != node->parent ? nullptr : nodes[it->second];
  }

  // The node's place in the list. A node outside the list (only the node a
  // single climb starts from can be one: parents are found in the list)
  // takes the place after the last.
  uint32_t place_of(const SceneNode *node) const {
    const auto it = std::lower_bound(
        by_address.begin(), by_address.end(), std::pair<const SceneNode *, uint32_t>{node, 0},
        [](const auto &x, const auto &y) { return std::less<>{}(x.first, y.first); });
    return it == by_address.end() || it->first != node ? static_cast<uint32_t>(nodes.size())
                                                       : it->second;
  }
};

// One animation pass at one time: which nodes it has reached, and in which
// climb (index.reached, by place: 0 for none). A node reached in an earlier
// climb has been brought to the time with all its ancestors, so a later climb
// stops there; meeting a node of the current climb again means the parents
// form a cycle.
struct Pass {
  ListIndex &index;
  float t;
  std::vector<SceneNode *> &chain;
  uint32_t climb = 0;
};

// The storage of the passes, kept between them.
ListIndex &list_index() {
  static ListIndex index;
  return index;
}
std::vector<SceneNode *> &climb_chain() {
  static std::vector<SceneNode *> chain;
  return chain;
}

// Brings one node's track to t and hands the results to its camera or light,
// shifted by the parent's own evaluated position and target.
void evaluate_node(SceneNode *node, const SceneNode *parent, float t) {
  Track &tr = *node->track;
  if (tr.lastframe == t) return;
  tr.lastframe = t;

  // A list the node lacks leaves its stored result as it was.
  if (tr.curpos) tr.pos = Calcnewpos(&tr.curpos, t);
  if (tr.curscale) tr.scale = Calcnewpos(&tr.curscale, t);
  if (tr.currot) tr.rot = Calcnewrot(&tr.currot, t);
  if (tr.curtarget) tr.target = Calcnewpos(&tr.curtarget, t);
  if (tr.curroll) tr.roll = Calcnewbank(&tr.curroll, t);

  if (!node->camera && !node->light) return;
  Vector pos = tr.pos;
  Vector target = tr.target;
  // A parent without a track has no results: it shifts nothing.
  if (parent && parent->track) {
    const Track &pt = *parent->track;
    pos.x += pt.pos.x;
    pos.y += pt.pos.y;
    pos.z += pt.pos.z;
    target.x += pt.target.x;
    target.y += pt.target.y;
    target.z += pt.target.z;
  }
  if (node->camera) {
    node->camera->pos = pos;
    node->camera->target = target;
    node->camera->bank = tr.roll;
  }
  if (node->light) {
    node->light->pos = pos;
    node->light->target = target;
  }
}

// Evaluates the node after all its ancestors, eldest first, as far up as the
// ancestors have tracks. The chain is climbed without recursion, so a deep
// hierarchy cannot exhaust the stack; a parent link that leads back into the
// chain (a node its own ancestor) counts as no parent.
void animate_with_ancestors(Pass &pass, SceneNode *node) {
  ++pass.climb;
  pass.chain.clear();
  bool cycle = false;
  for (SceneNode *n = node; n && n->track; n = pass.index.parent_of(n)) {
    uint32_t &reached = pass.index.reached[pass.index.place_of(n)];
    if (reached != 0) {
      cycle = reached == pass.climb;
      break;
    }
    reached = pass.climb;
    pass.chain.push_back(n);
  }

  for (size_t i = pass.chain.size(); i-- > 0;) {
    const bool closes_cycle = cycle && i == pass.chain.size() - 1;
    const SceneNode *parent = closes_cycle ? nullptr : pass.index.parent_of(pass.chain[i]);
    evaluate_node(pass.chain[i], parent, pass.t);
  }
}

} // namespace

void start_anim(SceneNode *head) {
  for (SceneNode *n = head; n; n = n->next) {
    Track *tr = n->track;
    if (!tr) continue;
    tr->curpos = tr->poskeys;
    tr->currot = tr->rotkeys;
    tr->curscale = tr->scalekeys;
    tr->curroll = tr->rollkeys;
    tr->curtarget = tr->targetkeys;
  }
  fr = 0.0f;
}

void doobjectanim(SceneNode *head, SceneNode *node, float t) {
  if (!node || !node->track) return;
  ListIndex &index = list_index();
  index.build(head);
  Pass pass{index, t, climb_chain()};
  animate_with_ancestors(pass, node);
}

void next_frame(SceneNode *head) {
  if (!(static_cast<float>(Lastframe) >= fr)) {
    start_anim(head);
    return;
  }
  // Every node is brought to the same time, so a node reached once in this
  // pass needs no second climb.
  ListIndex &index = list_index();
  index.build(head);
  Pass pass{index, fr, climb_chain()};
  for (SceneNode *n = head; n; n = n->next)
    animate_with_ancestors(pass, n);
}

SceneNode *findobject(SceneNode *head, int id) {
  for (SceneNode *n = head; n; n = n->next)
    if (n->id == id) return n;
  return nullptr;
}

Vector Calcnewpos(PosKey **cursor, float t) {
  if (!cursor || !*cursor) return Vector{};
  if (!(*cursor)->next) return value_of(**cursor); // one key: constant

  const Segment<PosKey> seg = find_segment(cursor, t);
  const PosKey &a = *seg.a;
  if (seg.held || t - a.frame == 0.0f) return value_of(a);
  const PosKey &b = *seg.b;
  const PosKey &p = a.prev ? *a.prev : a;

  const float s = seg.s;
  const float s2 = s * s;
  const float s3 = s2 * s;
  const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  const float h2 = 3.0f * s2 - 2.0f * s3;
  const float h3 = s3 - 2.0f * s2 + s;
  const float h4 = s3 - s2;
  return Vector{hermite(a.x, b.x, p.x, h1, h2, h3, h4), hermite(a.y, b.y, p.y, h1, h2, h3, h4),
                hermite(a.z, b.z, p.z, h1, h2, h3, h4), 0.0f};
}

// Blends the key quaternions with sine weights of the raw dot product taken as
// the angle, then scales the blend back to unit length.
Quaternion Calcnewrot(RotKey **cursor, float t) {
  if (!cursor || !*cursor) return Quaternion{};
  const Segment<RotKey> seg = find_segment(cursor, t);
  const Quaternion &a = seg.a->q;
  if (seg.held) return a;
  const Quaternion &b = seg.b->q;

  const double theta = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  const double sin_theta = std::sin(theta);
  if (sin_theta == 0.0) return a; // no angle to blend over

  const double s = seg.s;
  const double ka = std::sin((1.0 - s) * theta) / sin_theta;
  const double kb = std::sin(s * theta) / sin_theta;
  Quaternion r{ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
  const double len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  if (len == 0.0) return r;
  return Quaternion{r.x / len, r.y / len, r.z / len, r.w / len};
}

float Calcnewbank(RollKey **cursor, float t) {
  if (!cursor || !*cursor) return 0.0f;
  const Segment<RollKey> seg = find_segment(cursor, t);
  if (seg.held) return seg.a->roll;
  return (1.0f - seg.s) * seg.a->roll + seg.s * seg.b->roll;
}
