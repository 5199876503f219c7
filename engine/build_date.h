#pragma once
// Date of this build of the programmer, shown beside the version text by the
// window and by the console program. Kept constant, not taken from the clock.
#define KQ_BUILD_DATE_TEXT "30 Oct 2012"
