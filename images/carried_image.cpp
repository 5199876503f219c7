/*
 * Picks a variant's image: any letter other than 'B' gets ImageA.
 */
#include "images/images.h"

const uint32_t* CarriedImage(const UnitVariant& variant) {
  return variant.letter == 'B' ? ImageB : ImageA;
}
