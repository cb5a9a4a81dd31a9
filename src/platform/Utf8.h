#pragma once

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequence.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

bool isValidUtf8(std::span<const uint8_t> bytes);
bool isValidUtf8(std::string_view text);

// The text with each maximal ill-formed part (a stray byte, a cut or broken sequence) replaced
// by one U+FFFD; valid text comes back unchanged.
std::string repairUtf8(std::string_view text);
