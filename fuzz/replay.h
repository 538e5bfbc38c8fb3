// What a fuzz target may declare for its replay (replay_main.cpp), which runs the target over
// its corpus in the test suite.
#pragma once

#include <cstddef>
#include <cstdint>

/// The memory one input may take: the replay checks the growth of the process's peak resident
/// size while the target runs the input, and fails the run when an input goes over. A target
/// declares it by defining this function (0: no budget for this input); libFuzzer ignores it.
/// Not checked under AddressSanitizer, whose shadow memory and quarantine count as resident.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size);
