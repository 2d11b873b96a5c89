// The show's texture pictures: the three the built-in materials name and the
// village's own. Every one is a GIF 256 pixels wide and 256 rows high, drawn in
// the show's palette (the palette stored in a texture is never used), and tiles
// seamlessly in both directions, because the span filler wraps texel
// coordinates at 256. Features are broad on purpose: there is no mipmapping at
// 320 x 200, so fine noise would shimmer as the camera moves.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace art {

// File names as the scene's materials name them (at most 19 characters; the
// extension does not matter, each file is a GIF).
inline constexpr std::string_view kTexDefault = "DEFAULT.LBM";   // built-in "DEFAULT"
inline constexpr std::string_view kTexFlare = "FLARE.LBM";       // built-in "FLARE"
inline constexpr std::string_view kTexReflection = "SECREF.TGA"; // built-in "REFLECTION"
inline constexpr std::string_view kTexSnowGround = "SNOWGRND.GIF";
inline constexpr std::string_view kTexBark = "BARK.GIF";
inline constexpr std::string_view kTexPine = "PINE.GIF";
inline constexpr std::string_view kTexPlanks = "PLANKS.GIF";
inline constexpr std::string_view kTexBrick = "BRICK.GIF";
inline constexpr std::string_view kTexStone = "STONE.GIF";
inline constexpr std::string_view kTexRoofSnow = "ROOFSNOW.GIF";
inline constexpr std::string_view kTexWindow = "WINDOW.GIF";
inline constexpr std::string_view kTexSnowman = "SNOWMAN.GIF";
inline constexpr std::string_view kTexLampGlow = "LAMPGLOW.GIF";
inline constexpr std::string_view kTexFence = "FENCE.GIF";
inline constexpr std::string_view kTexStreet = "STREET.GIF";
inline constexpr std::string_view kTexIce = "ICE.GIF";
inline constexpr std::string_view kTexLane = "LANE.GIF";
inline constexpr std::string_view kTexTracks = "TRACKS.GIF";
inline constexpr std::string_view kTexStream = "STREAM.GIF";

struct TextureInfo {
  std::string_view file;
  std::string_view purpose; // what it shows and how a mesh should map it
};

// Every texture make-data writes, in the order it writes them.
inline constexpr TextureInfo kTextures[] = {
    {kTexDefault, "neutral blue-grey snow crust for faces without a material of their own"},
    {kTexFlare, "warm light flare: bright centre, soft glow and four rays; map one quad "
                "corner to corner"},
    {kTexReflection, "reflection map: night sky darkening upwards from a pale horizon band "
                     "across the middle rows"},
    {kTexSnowGround, "snowy ground: broad soft drifts with blue hollows; tiles every 256 "
                     "texels, repeat it a few times across the ground"},
    {kTexBark, "tree bark: dark brown vertical ridges; u around the trunk, v up it"},
    {kTexPine, "pine needles: dark green layered branches with snow on each layer's top "
               "edge; u around the tree, v down it (v = 0 at the top of a layer band)"},
    {kTexPlanks, "wooden wall planks: horizontal boards, eight per texture height, with "
                 "staggered joints"},
    {kTexBrick, "red brick wall with pale mortar: eight courses per texture height"},
    {kTexStone, "grey stone blocks (walls, well, chimney, path): four courses of large "
                "blocks per texture height"},
    {kTexRoofSnow, "snow lying on a roof: bright lumps, faint drift lines along u (the "
                   "ridge direction)"},
    {kTexWindow, "one lit window filling the whole texture: wooden frame, four warm panes; "
                 "map the window quad corner to corner"},
    {kTexSnowman, "snowman: packed snow with three coal buttons down the centre column "
                  "(u = 128) in the lower half and a coal eye pair plus an orange nose in "
                  "the upper half"},
    {kTexLampGlow, "street lamp glass: a round warm glow on a dark surround; map a lamp "
                   "head quad corner to corner"},
    {kTexFence, "fence wood: weathered grey-brown vertical boards with snow on their tops "
                "(v = 0 is the top edge)"},
    {kTexStreet, "trodden snow of a street: grey-blue, streaked along u, with two runner "
                 "grooves along u near the middle rows, boot prints either side and untrodden snow "
                 "at the top and "
                 "bottom rows; one texture height across the street"},
    {kTexIce, "frozen pond: light grey ice with pale streaks, dark cracks, skaters' arcs and "
              "patches of swept snow; tiles both ways"},
    {kTexLane, "a farm lane's snow: two deep cart ruts along u with lit rims, hoof prints "
               "between them, boot prints beside them, untrodden snow at the top and "
               "bottom rows; one texture height across the lane"},
    {kTexTracks, "tracks across a snowfield along u: a pair of ski tracks and a path of "
                 "boot prints in the middle rows, untrodden snow at the top and bottom rows; "
                 "one texture height across the strip"},
    {kTexStream, "a frozen stream along u: dark ice with pale streaks and swept snow in the "
                 "middle rows, wobbly banks with dark stones poking through, snow at the top "
                 "and bottom rows; one texture height across the strip"},
};

// The GIF file of the named texture; empty when the name is not one of
// kTextures.
std::vector<uint8_t> make_texture_gif(std::string_view file);

// The 256 x 256 colour indices of the named texture (empty when unknown).
std::vector<uint8_t> make_texture_pixels(std::string_view file);

inline constexpr int kTextureSize = 256;

} // namespace art
