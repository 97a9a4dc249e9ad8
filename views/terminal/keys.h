// The keys the terminal view understands, and what they answer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace terminal {

enum class Key { kEnter, kEscape, kQuit };

// Keys in a chunk of bytes read from the terminal. Enter is CR or LF, Escape
// a lone ESC byte (an ESC that starts a cursor-key or function-key sequence
// is skipped with its sequence), Quit "q" or "Q"; everything else is ignored.
std::vector<Key> DecodeKeys(std::string_view bytes);

// The button a key presses in a message box of `style`, or 0 when the key
// answers nothing: Enter is OK (1); Escape is Cancel (2) in a box that has a
// Cancel button, else OK.
int BoxAnswer(Key key, uint32_t style);

}  // namespace terminal
