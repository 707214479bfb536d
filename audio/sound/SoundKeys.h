// The game's sound keys and the files behind them. Everything plays by key;
// the SoundManager operations of SoundKeys.cpp register the groups below.
#pragma once

struct SoundKeyFile {
    const char* key;
    const char* file;
};

namespace soundkeys {

// Music keys.
inline constexpr const char* kMainBGM = "MAIN_BGM";
inline constexpr const char* kCollectionBGM = "COLLECTION_BGM";
inline constexpr const char* kGameBGM = "GAME_BGM";

// Effects of a run, registered by loadGameFXSound in this order.
inline constexpr SoundKeyFile kGameFX[] = {
    {"READY", "FX_READY.caf"},
    {"GO", "FX_GO.caf"},
    {"JELLY", "FX_GET_JELLY.caf"},
    {"HOOK", "FX_HOOK.caf"},
    {"HOOL_FAIL", "FX_HOOK_FAIL.caf"},
    {"GAME_OVER", "FX_GAMEOVER.caf"},
    {"SUPER_JELLY", "FX_SUPER_JELLY.caf"},
    {"FREEDOM_ACHIVE", "FX_FREEDOM_BONUS.caf"},
    {"321", "FX_321COUNT.caf"},
    {"RESULT_GET", "FX_RESULT_GET.caf"},
    {"RESULT_NEW_RECORD", "FX_RESULT_NEWRECORD.caf"},
    {"FIREWORK", "FX_FIREWORK.caf"},
    {"SHABANG", "FX_SHABANG.caf"},
    {"SLOWPLATFORM", "FX_SLOW_PLATFORM.caf"},
    {"FASTPLATFORM", "FX_FAST_PLATFORM.caf"},
    {"JUMPPLATFORM", "FX_JUMP_PLATFORM.caf"},
    {"AXE_ATTAK", "FX_AXE_SHOT.caf"},
    {"AXE_HAHA", "FX_AXE_HAHA.caf"},
    {"AXE_DEADLINE", "FX_AXE_DEADLINE.caf"},
    {"HOTDOG", "FX_HOTDOG.caf"},
    {"STOMACHDOWN_SMALL", "FX_STOMACHDOWN_SMALL.caf"},
    {"STOMACHDOWN_HUGE", "FX_STOMACHDOWN_HUGE.caf"},
    {"STOMACH_DEADLINE", "FX_STOMACH_DEADLINE.caf"},
    {"STOMACH_DEAD", "FX_STOMACH_DEAD.caf"},
    {"SKITTLES_SUPER_JELLY", "FX_SUPER_SKITTLES.caf"},
    {"SKITTLES_JELLY", "FX_GET_SKITTLES_JELLY.caf"},
};

// The first hero's voices (loadKKSound) and the second hero's (loadGBSound).
inline constexpr SoundKeyFile kKKVoices[] = {
    {"KK_STARTJUMP", "KK_STARTJUMP.caf"}, {"JUMP", "KK_JUMP.caf"},
    {"SLIDE", "KK_SLIDING.caf"},          {"FAIL", "KK_BREAK.caf"},
    {"GAME_CLEAR", "KK_ENDING.caf"},      {"GAME_CLEAR2", "KK_ENDING_DROP.caf"},
};
inline constexpr SoundKeyFile kGBVoices[] = {
    {"JUMP", "GB_JUMP.caf"},
    {"SLIDE", "GB_SLIDING.caf"},
    {"GAME_CLEAR", "GB_ENDING.caf"},
    {"FAIL", "GB_FAIL.caf"},
};
// The voice keys both heroes use, dropped before a voice set is registered.
inline constexpr const char* kSharedVoiceKeys[] = {"JUMP", "SLIDE", "GAME_CLEAR", "FAIL"};

inline constexpr SoundKeyFile kMenuClick = {"MENU_CLICK", "FX_MENU_CLICK.caf"};
inline constexpr SoundKeyFile kInfinityDoor = {"INFINITY_DOOR", "FX_INF_DOOR.caf"};
// Silent in the rainbow stage.
inline constexpr const char* kFastPlatform = "FASTPLATFORM";

// Music files: the menu theme by pick 0-1, the collection room, the stages.
inline constexpr const char* kMainThemes[] = {"BGM_MAIN_1.caf", "BGM_MAIN_2.caf"};
inline constexpr const char* kCollectionMusic = "BGM_COLLECTION.caf";
inline constexpr const char* kPrologueMusic = "BGM_PROLOGUE.caf";
inline constexpr const char* kTrainingMusic = "BGM_TRAINING.caf";
inline constexpr const char* kChallengeMusic = "BGM_CHALLENGE.caf";
inline constexpr const char* kInfinityMusic = "BGM_INFINITY.caf";
inline constexpr const char* kChristmasMusic[] = {"BGM_XMAS_1.caf", "BGM_XMAS_2.caf", "BGM_XMAS_3.caf",
                                                  "BGM_XMAS_4.caf"};
inline constexpr const char* kStomachMusic = "BGM_STOMACH.caf";
inline constexpr const char* kHeartMusic = "BGM_HEART.caf";
inline constexpr const char* kRainbowMusic = "BGM_RAINBOW.caf";

// Kinds of getBGMSeedNumber.
inline constexpr int kMenuThemeKind = 2;
inline constexpr int kChristmasKind = 5;

}  // namespace soundkeys
