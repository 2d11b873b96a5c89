// snowfall-tool import MODEL DIR: anyone's model, in any format assimp reads,
// becomes a data folder the show plays.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "datagen/tune/tune.h"
#include "import/data_set.h"
#include "import/flight.h"
#include "import/model_folder.h"
#include "import/read_model.h"
#include "import/write_folder.h"
#include "platform/xmp_music.h"
#include "tools/args.h"
#include "tools/tool.h"

#if defined(__SANITIZE_ADDRESS__)
#define SNOWFALL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SNOWFALL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const char kHelp[] =
    "usage: snowfall-tool import MODEL DIR [--tune FILE] [--seconds N] [--flight orbit|camera]\n"
    "                            [--up x|y|z|-x|-y|-z] [--faces N|all] [--force]\n"
    "\n"
    "Turns a model that assimp reads (glTF 2.0, OBJ with MTL, FBX, Collada, 3DS, PLY,\n"
    "STL, Blender files up to 2.7x and more) into a data folder that 'snowfall --data\n"
    "DIR' plays: the model in the snow, its textures in a palette of its own, and a\n"
    "flight: the model's animated camera, or one slow lap around the model.\n"
    "\n"
    "  --tune FILE     the music: any module libxmp plays (default: the show's tune)\n"
    "  --seconds N     the flight's length, 5 to 600 (default: the model camera's\n"
    "                  animation, else 51)\n"
    "  --flight HOW    'camera' follows the model's first camera, 'orbit' flies a lap\n"
    "                  of our own (default: camera when the model has an animated one)\n"
    "  --up AXIS       the model's axis that points up, as assimp reads the file\n"
    "                  (default: the file's or its format's; for OBJ, STL, PLY and\n"
    "                  OFF files, which have none, the one of y and z along which\n"
    "                  the flat area at the model's lowest level most exceeds that\n"
    "                  at its highest, else y, or z for STL files)\n"
    "  --faces N       simplify a model of more faces to N (default 100000), each\n"
    "                  mesh in proportion to its faces; 'all' keeps every face\n"
    "  --force         replace DIR when it holds nothing but what an import writes\n"
    "                  (the files its list snowfall-import.txt names)\n"
    "\n"
    "The model is turned so that its up axis is the scene's z, then scaled so that\n"
    "its largest extent is 200 scene units, centred and standing on the snow.\n"
    "Faces without a texture are shaded by a fixed light from above and one side.\n"
    "A missing skin is looked for beside the model under the model's own name.\n"
    "Skinned meshes are drawn in the first animation's pose at its start (else the\n"
    "bind pose). Left out, with a warning: node animation, morph targets, lights,\n"
    "texture clamping and mirroring, and the model camera's view angle.\n"
    "\n"
    "Prints one JSON line: the model's objects, faces and vertices (the snow field\n"
    "not counted), the up axis and why (file, format, guess or option), the face\n"
    "budget with the faces before and after simplifying, the flight,\n"
    "lastframe, flight_seconds, the fit (scene position = turn x scale + offset,\n"
    "where turn is the model position (x, y, z) turned: (x, -z, y) for y up,\n"
    "(x, y, z) for z up), import_seconds and warnings.\n"
    "DIR's missing parent folders are made as mkdir -p makes them. Stopped by a\n"
    "signal, the import leaves nothing behind.\n"
    "Exit status: 0 written, 1 the model or DIR cannot be used (one line on stderr,\n"
    "nothing written), 2 usage error.\n";

struct Options {
  const char *model = nullptr;
  const char *dir = nullptr;
  const char *tune = nullptr;
  import::ImportOptions import;
  std::optional<import::UpAxis> up;
  bool force = false;
};

// Returns the exit status to stop with (kExitOk after --help, or a usage error) or nullopt when
// the import should go on. Options and the two paths may come in any order: "a.obj --force out"
// sets model "a.obj", force, then dir "out".
std::optional<int> parse(std::span<char *> args, Options &o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Takes the option's value by advancing the shared index i past it, so the loop never reads
    // that value as a positional; at the end of args it returns nullptr and each option turns that
    // into its own usage error.
    const auto value = [&]() -> const char * { return i + 1 < args.size() ? args[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--tune") {
      if (!(o.tune = value())) return usage_error("import", "--tune needs a file");
    } else if (a == "--seconds") {
      const char *v = value();
      // A missing value and an unparsable one both reach the same range check and the same
      // message, with an empty quoted value when none was given.
      const auto n = v ? parse_finite_decimal(v) : std::nullopt;
      if (!n || *n < import::kMinSeconds || *n > import::kMaxSeconds)
        return usage_error("import",
                           "--seconds takes a number from 5 to 600, not " + quoted(v ? v : ""));
      o.import.seconds = *n;
    } else if (a == "--flight") {
      const char *v = value();
      const std::string_view how = v ? v : "";
      if (how == "orbit")
        o.import.flight = import::FlightChoice::orbit;
      else if (how == "camera")
        o.import.flight = import::FlightChoice::camera;
      else
        return usage_error("import", "--flight takes orbit or camera, not " + quoted(how));
    } else if (a == "--faces") {
      const char *v = value();
      const std::string_view n = v ? v : "";
      // "all" is tested before the number, so it wins; 0 and anything unparsable fall through to
      // the usage error.
      const auto faces = parse_whole_number(n);
      if (n == "all")
        o.import.face_budget.reset();
      else if (faces && *faces >= 1)
        o.import.face_budget = static_cast<size_t>(*faces);
      else
        return usage_error("import", "--faces takes a number of faces or all, not " + quoted(n));
    } else if (a == "--up") {
      const char *v = value();
      if (!(o.up = import::parse_up(v ? v : "")))
        return usage_error("import", "--up takes x, y, z, -x, -y or -z, not " + quoted(v ? v : ""));
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("import", "unknown option " + quoted(a));
    } else if (!o.model) {
      // The first non-option is MODEL, the second DIR and a third is an error; the pointers point
      // into args rather than copying the text.
      o.model = args[i];
    } else if (!o.dir) {
      o.dir = args[i];
    } else {
      return usage_error("import", "too many arguments");
    }
  }
  // Both are checked only after the loop, so a trailing --help still prints the help without them.
  if (!o.model) return usage_error("import", "missing MODEL");
  if (!o.dir) return usage_error("import", "missing DIR");
  return std::nullopt;
}

// Prints "snowfall-tool import: WHAT: REASON" and returns kExitFailure so callers can return it
// directly; %.*s with the size is used because a string_view need not end in a null.
int fail(std::string_view what, const std::string &reason) {
  std::fprintf(stderr, "snowfall-tool import: %.*s: %s\n", static_cast<int>(what.size()),
               what.data(), reason.c_str());
  return kExitFailure;
}

// The tune's bytes: the show's own, or a module libxmp loads.
std::optional<std::vector<uint8_t>> tune_bytes(const char *tune, std::string &reason) {
  // Without --tune the show's own module is built in memory and no file is opened.
  if (!tune) return make_tune_module();
  XmpMusic music;
  // libxmp's load decides whether the file is usable, and its error text becomes the reason; the
  // bytes kept are the file's own, read again below, not anything libxmp made.
  if (!music.load(tune)) {
    reason = music.error();
    return std::nullopt;
  }
  // The player was only needed for that check.
  music.release();
  std::ifstream in(tune, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is the success case; a failed open or a read error leaves
  // the stream not good without eof.
  if (!in.good() && !in.eof()) {
    reason = "cannot read it";
    return std::nullopt;
  }
  return bytes;
}

// Prints the whole report as one JSON object on one line of stdout, with the palette's entry count
// fixed at 255 and the turn given as a formula for the chosen up axis.
void write_report(const Options &o, const import::ImportReport &r, double seconds) {
  JsonWriter json;
  json.begin_object().key("model").value(o.model).key("dir").value(o.dir);
  json.key("objects")
      .value(static_cast<int64_t>(r.objects))
      .key("faces")
      .value(static_cast<int64_t>(r.faces));
  json.key("vertices").value(static_cast<int64_t>(r.vertices));
  json.key("simplified").begin_object().key("budget");
  if (r.face_budget)
    json.value(static_cast<int64_t>(*r.face_budget));
  else
    json.value("all");
  json.key("from").value(static_cast<int64_t>(r.faces_read));
  json.key("to").value(static_cast<int64_t>(r.faces_simplified)).end_object();
  json.key("up")
      .begin_object()
      .key("axis")
      .value(import::up_name(r.up))
      .key("why")
      .value(r.up_why)
      .end_object();
  json.key("materials").begin_object().key("kept").value(static_cast<int64_t>(r.materials_kept));
  json.key("merged").value(static_cast<int64_t>(r.materials_merged)).end_object();
  json.key("textures").value(static_cast<int64_t>(r.textures));
  json.key("palette")
      .begin_object()
      .key("entries")
      .value(255)
      .key("ramps")
      .value(r.palette_ramps)
      .end_object();
  json.key("cameras")
      .value(r.cameras)
      .key("flight")
      .value(r.flight)
      .key("lastframe")
      .value(r.lastframe)
      .key("flight_seconds")
      .value(r.flight_seconds);
  json.key("fit").begin_object().key("turn").value(import::turn_formula(r.up));
  json.key("scale").value(r.fit.scale).key("offset").begin_array();
  json.value(r.fit.offset.x).value(r.fit.offset.y).value(r.fit.offset.z).end_array().end_object();
  json.key("import_seconds").value(seconds);
  json.key("warnings").begin_array();
  for (const std::string &w : r.warnings)
    json.value(w);
  json.end_array().end_object();
  std::puts(json.str().c_str());
}

// Some damaged models make assimp reserve memory without end (an OFF file
// that declares 35 billion vertices keeps it busy for minutes). Within a
// bounded address space the reservation fails at once and assimp refuses the
// file with its reason. The sanitizers reserve their shadow memory as address
// space, so their builds go without the bound.
void bound_address_space() {
#ifndef SNOWFALL_ADDRESS_SANITIZER
  // rlim_t{4} << 30 is 4 GiB of address space.
  constexpr rlim_t kBound = rlim_t{4} << 30; // the largest test model needs about 32 MB
  rlimit limit{};
  // Only the soft limit is touched, and only lowered: an existing limit of 4 GiB or less is left
  // as it is.
  if (getrlimit(RLIMIT_AS, &limit) == 0 &&
      (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kBound)) {
    limit.rlim_cur = kBound;
    setrlimit(RLIMIT_AS, &limit);
  }
#endif
}

// While it lives, SIGINT, SIGTERM and SIGHUP wait: the data folder is being
// written, and a signal then ends the writing early (nothing is left behind)
// and the import after it.
class SignalsHeldWhileWriting {
public:
  // Blocks the three signals and saves the previous mask in before_, so the destructor restores
  // exactly what was there, not an empty mask; a signal that came while blocked is delivered at
  // that restore.
  SignalsHeldWhileWriting() {
    sigemptyset(&held_);
    for (int s : kHeld)
      sigaddset(&held_, s);
    sigprocmask(SIG_BLOCK, &held_, &before_);
  }
  ~SignalsHeldWhileWriting() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  // A copy would restore the mask a second time, so copying is refused.
  SignalsHeldWhileWriting(const SignalsHeldWhileWriting &) = delete;
  SignalsHeldWhileWriting &operator=(const SignalsHeldWhileWriting &) = delete;

  // True once one of them has come.
  bool came() const {
    sigset_t pending;
    // Blocked signals that arrive stay in the pending set; polling it does not consume them, so
    // the later unblock still delivers them.
    sigpending(&pending);
    for (int s : kHeld)
      if (sigismember(&pending, s)) return true;
    return false;
  }

private:
  // The same list serves both for blocking and for the pending test, so the two cannot disagree.
  static constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t held_, before_;
};

// Writes the data folder; a signal meanwhile ends the import with nothing
// written.
std::string write_folder_unless_stopped(const import::FileList &files, const Options &o) {
  // The signals stay blocked for exactly the length of the write; write_data_folder gets came() as
  // its test for stopping early.
  const SignalsHeldWhileWriting signals;
  return import::write_data_folder(files, o.dir, o.force, [&signals] { return signals.came(); });
}

} // namespace

// Parses, checks DIR and MODEL, makes DIR's parents, loads the tune, reads and converts the model,
// then writes the folder and prints the report; every failure before the write returns before
// anything is written into DIR.
int tool_import(std::span<char *> args) {
  Options o;
  if (const auto status = parse(args, o)) return *status;
  // The clock starts after parsing, so import_seconds covers checking, reading, converting and
  // writing.
  const auto started = std::chrono::steady_clock::now();
  // Set before any model is read, so a file that asks for huge memory fails inside assimp instead
  // of running on.
  bound_address_space();

  // Everything is checked and made in memory before the folder is written.
  if (const std::string problem = import::target_problem(o.dir, o.force); !problem.empty())
    return fail(o.dir, problem);
  if (const std::string problem = import::model_folder_problem(o.model); !problem.empty())
    return fail(o.model, problem);
  // DIR's parents are made once, now: writing makes none, so a folder removed
  // while the model is read (the player's temporary one) stays removed.
  import::ParentFolders parents;
  // Missing parents of DIR are created here; parents.keep() is reached only after a successful
  // write, and every earlier return skips it.
  if (const std::string problem = parents.make(o.dir); !problem.empty())
    return fail(o.dir, problem);
  std::string reason;
  // The tune is checked before the model is read, so a bad --tune fails without reading the model.
  const auto tune = tune_bytes(o.tune, reason);
  if (!tune) return fail(o.tune, reason);
  // Camera data is asked for only when --flight camera was given; the default choice is left to
  // the model reading and make_data_set.
  auto read = import::read_model(o.model, o.import.flight == import::FlightChoice::camera, o.up);
  if (auto *why = std::get_if<std::string>(&read)) return fail(o.model, *why);
  // The read model is moved into the conversion, which applies the seconds, flight and face budget
  // from the options.
  auto made = import::make_data_set(std::move(std::get<import::ImportedModel>(read)), o.import);
  if (auto *why = std::get_if<std::string>(&made)) return fail(o.model, *why);
  import::DataSet &data = std::get<import::DataSet>(made);
  // The tune goes in as poppi.xm after conversion, so it joins the same file list and is written
  // by the same guarded folder write.
  data.files.push_back({"poppi.xm", *tune});
  if (const std::string e = write_folder_unless_stopped(data.files, o); !e.empty())
    return fail("cannot write the data folder", e);
  // Reached only after the folder was written.
  parents.keep();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The report is printed only after a complete write, so stdout holds JSON only on success.
  write_report(o, data.report, seconds);
  return kExitOk;
}
