// The texture files the village's materials name (written by make-data).
#pragma once

namespace village {

inline constexpr const char *kTexGround = "SNOWGRND.GIF";
inline constexpr const char *kTexBark = "BARK.GIF";
inline constexpr const char *kTexPine = "PINE.GIF";
inline constexpr const char *kTexPlanks = "PLANKS.GIF";
inline constexpr const char *kTexStone = "STONE.GIF";
inline constexpr const char *kTexRoof = "ROOFSNOW.GIF";
inline constexpr const char *kTexWindow = "WINDOW.GIF";
inline constexpr const char *kTexSnowman = "SNOWMAN.GIF";
inline constexpr const char *kTexLamp = "LAMPGLOW.GIF";

} // namespace village
