#pragma once
// Texts of this build that the window shows beside its title.
#include "engine/CUSB_Flash.h"

// The date of this release, fixed with it; never taken from the clock.
#define KQ_DATE_TEXT "30 Oct 2012"

// The application's title, on the task bar and the error boxes.
constexpr char kApplicationTitle[] = "Orvel KQ Flash programmer";
