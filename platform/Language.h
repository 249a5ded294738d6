// The interface language of the dialog templates. The program owns the choice; it hands the
// platform a function that reports the language id (LANGID_ENGLISH, LANGID_RUSSIAN), which the
// dialog runtime asks afresh each time it builds a dialog.
#pragma once

using LanguageIdSource = int (*)();

// Installs the function (and the toolkit's texts for its language, see below); nullptr removes
// it.
void SetLanguageIdSource(LanguageIdSource source);

// The language id the installed function reports; LANGID_ENGLISH when none is installed.
int CurrentLanguageId();

// Makes the toolkit's own texts (the file dialogs' labels and buttons, the message boxes'
// standard buttons, the edit fields' context menus) follow the current language id, from the
// translations installed with the toolkit; English when it has none for the language. Every
// modal interaction of the platform calls it before it shows anything, so a language changed
// during the run applies to what opens afterwards. User-interface thread only.
void ApplyToolkitLanguage();
