#pragma once
// The plain sentence for each diagnosis, as standard error gives it, without
// the program's name and the line feed: the sentence a record of the run
// keeps beside its cause word.
#include <string>

#include "diagnosis/diagnosis.h"

namespace diagnosis {

// "" for None.
std::string CauseSentence(const Diagnosis& d);

// A port that would not open: the device and the reason (open_sentences.cpp).
std::string OpenSentence(const Diagnosis& d);

// No port found: what was looked for, and how many bridges of other kinds
// are attached.
std::string NoUnitSentence(const Diagnosis& d);

extern const char kDriverNotBoundSentence[];

// The flash left incomplete, and how the run came to that.
std::string IncompleteFlashSentence(const Diagnosis& d);

}  // namespace diagnosis
