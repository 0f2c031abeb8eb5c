#pragma once

/// The twelve keys of the save file, in the order the game writes them.
inline const char* const kSaveKeys[] = {"lastspawntime", "exp",      "currentnum",  "food2currentnum",
                                        "tutorialstate", "patnum",   "lastpattime", "round",
                                        "reviewflg",     "numstart", "tweetlevel",  "reviewversion"};
