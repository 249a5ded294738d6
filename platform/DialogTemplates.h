// Inside the platform layer only: the dialog template of a parsed DIALOGEX / DIALOG block.
#pragma once
#include "platform/Resources.h"

// The template of block with its controls in statement order. Throws std::runtime_error with
// the script line on a malformed header or control statement, or an unknown symbol.
DialogTemplate BuildDialog(const ResourceBlock& block);
