// snowfall-tool scene: loads a scene file with the show's loader and prints
// what the show sees in it (materials, nodes, cameras, lights) as one JSON
// line, optionally with the cameras moved to a keyframe time.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/datafile.h"
#include "core/json.h"
#include "engine/anim/anim.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "tools/args.h"
#include "tools/tool.h"

namespace {

// The JSON fields described here are the ones tool_scene and the write_ helpers produce, so names
// must change in both places together.
const char kHelp[] =
    "usage: snowfall-tool scene FILE [--at FRAME] [--data DIR]\n"
    "\n"
    "Loads the 3D Studio scene FILE with the show's loader and prints one JSON line:\n"
    "  {\"firstframe\":F,\"lastframe\":L,\"materials\":[...],\"nodes\":[...],\n"
    "   \"cameras\":[...],\"lights\":[...]}\n"
    "materials: {\"slot\",\"name\",\"map\",\"texture\"} for slots 1 to the last in use;\n"
    "  texture is true when the texture picture was decoded.\n"
    "nodes: in scene-list order, {\"name\",\"id\",\"parent\",\"kind\", ...,\"keys\"}; kind is\n"
    "  mesh, dummy (an object without faces), camera, light or empty; meshes and\n"
    "  dummies add \"vertices\", \"faces\", \"bbmin\" and \"bbmax\"; keys counts the\n"
    "  pos, rot, scale, target and roll keys of the node's track.\n"
    "cameras: {\"slot\",\"pos\",\"target\",\"bank\",\"lens\",\"fov\"} per filled slot.\n"
    "lights: {\"pos\"} per light. Lengths are in scene units (file units x 0.05).\n"
    "\n"
    "  --at FRAME  report the cameras after the show's animation step at keyframe\n"
    "              time FRAME (a decimal number such as 12 or 12.5); past the last\n"
    "              keyframe the step rewinds the animation instead, as in the show\n"
    "  --data DIR  read textures from DIR instead of FILE's folder\n"
    "\n"
    "A texture that cannot be read is a warning on stderr and a blank bitmap.\n"
    "Exit status: 0 when the scene loaded; 1 when it did not (the reason on\n"
    "stderr); 2 on a usage error.\n";

// file comes from the positional FILE argument; at and data stay empty unless their options are
// given.
struct Options {
  const char *file = nullptr;
  std::optional<float> at;
  std::optional<std::string> data;
};

// Returns an exit status when the run must stop and nullopt otherwise; FILE is the only positional
// argument and lands in options.file.
std::optional<int> parse(std::span<char *> args, Options &options) {
  const OptionRule rules[] = {
      {"--at", true,
       [&](const char *value) -> std::string {
         options.at = parse_finite_decimal(value);
         if (!options.at) return "--at needs a finite decimal number, not " + quoted(value);
         return {};
       }},
      {"--data", true,
       [&](const char *value) {
         options.data = std::string(value);
         return std::string();
       }},
  };
  return parse_command_line({"scene", kHelp, "FILE"}, args, rules, options.file);
}

// Writes only x, y and z as a three-number array; any further component of Vector is left out.
void xyz(JsonWriter &json, const char *key, const Vector &v) {
  json.key(key).begin_array().value(v.x).value(v.y).value(v.z).end_array();
}

// Follows next until null, so an empty list counts 0; works for any key type with a next pointer.
template <typename Key> int count_keys(const Key *key) {
  int n = 0;
  for (; key; key = key->next)
    ++n;
  return n;
}

// The first of object, camera and light that is set decides; an object with no faces is reported
// as a dummy.
const char *kind_of(const SceneNode &node) {
  if (node.object) return node.object->facecnt > 0 ? "mesh" : "dummy";
  if (node.camera) return "camera";
  if (node.light) return "light";
  return "empty";
}

void write_materials(JsonWriter &json) {
  json.key("materials").begin_array();
  // Slots start at 1 and stop at matcnt or below kMaxMaterials, whichever comes first; empty slots
  // are skipped, so the slot numbers in the output can have gaps.
  for (int slot = 1; slot <= matcnt && slot < kMaxMaterials; ++slot) {
    if (!material[slot]) continue;
    json.begin_object();
    json.key("slot").value(slot);
    json.key("name").value(material[slot]->name);
    json.key("map").value(material[slot]->mapname);
    json.key("texture").value(texture_was_read(slot));
    json.end_object();
  }
  json.end_array();
}

void write_node(JsonWriter &json, const SceneNode &node) {
  json.begin_object();
  json.key("name").value(node.name);
  json.key("id").value(node.id);
  json.key("parent").value(node.parent);
  json.key("kind").value(kind_of(node));
  if (node.object) {
    json.key("vertices").value(node.object->vertcnt);
    json.key("faces").value(node.object->facecnt);
    xyz(json, "bbmin", node.object->bbmin);
    xyz(json, "bbmax", node.object->bbmax);
  }
  // A node without a track still gets a keys object, with every count 0.
  const Track *t = node.track;
  json.key("keys").begin_object();
  json.key("pos").value(t ? count_keys(t->poskeys) : 0);
  json.key("rot").value(t ? count_keys(t->rotkeys) : 0);
  json.key("scale").value(t ? count_keys(t->scalekeys) : 0);
  json.key("target").value(t ? count_keys(t->targetkeys) : 0);
  json.key("roll").value(t ? count_keys(t->rollkeys) : 0);
  json.end_object();
  json.end_object();
}

void write_cameras(JsonWriter &json) {
  json.key("cameras").begin_array();
  // Lists slots up to camcnt - 1, but never past the array's kMaxCameras entries.
  for (int slot = 0; slot < camcnt && slot < kMaxCameras; ++slot) {
    const Camera &c = cameras[slot];
    json.begin_object();
    json.key("slot").value(slot);
    xyz(json, "pos", c.pos);
    xyz(json, "target", c.target);
    json.key("bank").value(c.bank);
    json.key("lens").value(c.lens);
    json.key("fov").value(c.fov);
    json.end_object();
  }
  json.end_array();
}

void write_lights(JsonWriter &json) {
  json.key("lights").begin_array();
  // Capped at kMaxLights like the cameras, whatever lightcnt says.
  for (int i = 0; i < lightcnt && i < kMaxLights; ++i) {
    json.begin_object();
    xyz(json, "pos", light[i].pos);
    json.end_object();
  }
  json.end_array();
}

// The show's animation step at keyframe time `frame`, from a rewound start.
void step_to(SceneNode *head, float frame) {
  // Rewinding first puts every key cursor at the start of its list; without it a cursor left
  // further on would give the key it rests on for an earlier time.
  start_anim(head);
  // fr is the global time that next_frame reads.
  fr = frame;
  // Past Lastframe next_frame rewinds instead of evaluating, so the cameras keep their values from
  // before the step; the warning says so.
  if (!(static_cast<float>(Lastframe) >= fr))
    std::fprintf(stderr,
                 "snowfall-tool scene: frame %g is past the last keyframe %d: the show's step "
                 "rewinds the animation there instead of moving the cameras\n",
                 static_cast<double>(frame), static_cast<int>(Lastframe));
  next_frame(head);
}

} // namespace

int tool_scene(std::span<char *> args) {
  Options options;
  if (const auto status = parse(args, options)) return *status;

  engine_reset();
  set_display_geometry();
  SceneLoadOptions load;
  // --data replaces the scene's folder as the place textures are read from.
  load.data_dir = options.data ? *options.data : folder_of(options.file);
  // A texture that fails to load becomes a blank bitmap instead of failing the whole load.
  load.texture_failure = TextureFailure::blank;
  std::string reason;
  SceneNode *head = Load_3DS_Scene(options.file, load, &reason);
  if (!head) {
    std::fprintf(stderr, "snowfall-tool scene: %s\n", reason.c_str());
    return kExitFailure;
  }
  // Runs before any JSON is built, so with --at the cameras are reported after the step.
  if (options.at) step_to(head, *options.at);

  JsonWriter json;
  json.begin_object();
  json.key("firstframe").value(Firstframe);
  json.key("lastframe").value(Lastframe);
  write_materials(json);
  json.key("nodes").begin_array();
  // Nodes are written in scene-list order, following next from head.
  for (const SceneNode *node = head; node; node = node->next)
    write_node(json, *node);
  json.end_array();
  write_cameras(json);
  write_lights(json);
  json.end_object();
  std::puts(json.str().c_str());
  return kExitOk;
}
