#pragma once
// The rules of the window's controls, the same for every toolkit: which
// buttons are enabled and checked, and which one gets the focus, after the
// probes, each engine message, and each variant click.
#include <cstdint>

#include "app/core/window_layout.h"

struct ControlStates {
  bool startEnabled = true;
  bool contEnabled = false;
  bool stopEnabled = true;
  bool radio1Enabled = false;
  bool radio2Enabled = false;
  bool radio1Checked = true;  // as laid out
  bool radio2Checked = false;
  bool operator==(const ControlStates&) const = default;
};

// The facts a message's reaction reads.
struct MessageFacts {
  bool foundA = false;         // the engine's GetFoundA()
  bool foundB = false;         // GetFoundB()
  bool variantChosen = false;  // a variant was chosen while the update ran
};

namespace rules {

using layout::Control;

// FormShow's probes: a found variant's selector is enabled; `chosen` (the
// UnitType the engine selected, 0 for none) is checked.
void AfterProbes(ControlStates& states, bool foundA, bool foundB, int32_t chosen);

// One of the engine's three messages; returns the control that gets the
// focus (Form1: none). Other numbers change nothing.
Control AfterMessage(uint32_t message, ControlStates& states, const MessageFacts& facts);

// A click on a variant's selector (UnitType 2 or 3): that one checked, the
// other not, and "Continue" no longer offered.
void AfterVariantClick(ControlStates& states, int32_t unitType);

// Without an engine only "Close" is offered; returns the control focused.
Control WithoutEngine(ControlStates& states);

}  // namespace rules
