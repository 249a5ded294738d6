// The interface language of the dialog templates. The program owns the choice; it hands the
// platform a function that reports the language id (LANGID_ENGLISH, LANGID_RUSSIAN), which the
// dialog runtime asks afresh each time it builds a dialog.
#pragma once

using LanguageIdSource = int (*)();

// Installs the function; nullptr removes it.
void SetLanguageIdSource(LanguageIdSource source);

// The language id the installed function reports; LANGID_ENGLISH when none is installed.
int CurrentLanguageId();
