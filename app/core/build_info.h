#pragma once
// Texts of this build that the window shows: the version (engine header) and
// the date of this release (the build's date file, shared with the console
// program), and the window's names.
#include "engine/CUSB_Flash.h"
#include "engine/build_date.h"

// The application's title, on the task bar and the boxes.
constexpr char kApplicationTitle[] = "Orvel KQ Flash programmer";
// The main window's caption.
constexpr char kWindowCaption[] = "Orvel-Tone KQ Flash programmer";
