/*
 * Works out the next button and selector states after each event and, for messages and a missing
 * engine, which control gets the focus. The functions keep no state of their own: they change the
 * ControlStates passed in, and applying the result is left to the caller.
 */
#include "app/core/window_rules.h"

#include "engine/CUSB_Flash.h"
#include "product/unit_variants.h"

namespace rules {

// Selectors are only ever enabled here, and a chosen of 0 leaves both checks alone, which lets
// AfterMessage reuse this during an update.
void AfterProbes(ControlStates& states, bool foundA, bool foundB, int32_t chosen) {
  if (foundA) states.radio1Enabled = true;
  if (foundB) states.radio2Enabled = true;
  if (chosen != 0) {
    states.radio1Checked = chosen == UnitFerro;
    states.radio2Checked = chosen == UnitLumen;
  }
}

Control AfterMessage(uint32_t message, ControlStates& states, const MessageFacts& facts) {
  switch (message) {
    case WM_FLASH_BUSY:
      states.startEnabled = states.contEnabled = states.stopEnabled = false;
      // A selector is never disabled here, and its check stays.
      AfterProbes(states, facts.foundA, facts.foundB, 0);
      return Control::Form1;
    case WM_FLASH_WAIT:
      states.startEnabled = states.stopEnabled = true;
      // A variant chosen meanwhile needs a new "Start" before any "Continue".
      if (facts.variantChosen) return Control::Btn_Start;
      // The early return above skips this, so "Continue" stays disabled as WM_FLASH_BUSY left it.
      states.contEnabled = true;
      return Control::Btn_Cont;
    case WM_FLASH_DONE:
      states.startEnabled = states.stopEnabled = true;
      states.contEnabled = false;
      return Control::Btn_Stop;
    default:
      return Control::Form1;
  }
}

void AfterVariantClick(ControlStates& states, int32_t unitType) {
  states.radio1Checked = unitType == UnitFerro;
  states.radio2Checked = unitType == UnitLumen;
  states.contEnabled = false;
}

Control WithoutEngine(ControlStates& states) {
  states.startEnabled = states.contEnabled = false;
  states.stopEnabled = true;
  return Control::Btn_Stop;
}

}  // namespace rules
