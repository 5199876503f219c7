/*
 * The six sectors of 0x8000 words span 196608 words, enough for kImageWords.
 */
#include "images/images.h"

const uint32_t EraseSectorTable[kEraseSectorCount] = {0x00000, 0x08000, 0x10000,
                                                       0x18000, 0x20000, 0x28000};
