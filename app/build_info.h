#pragma once
// Texts of this build that the window shows: the version (engine header) and
// the date of this release (the build's date file, shared with the console
// program).
#include "engine/CUSB_Flash.h"
#include "engine/build_date.h"

// The application's title, on the task bar and the error boxes.
constexpr char kApplicationTitle[] = "Orvel KQ Flash programmer";
