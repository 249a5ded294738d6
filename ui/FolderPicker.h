// The folder picker of the batch buttons.
#pragma once

class CWnd;

// Lets the user choose a folder and copies its path into outPath (at most outSize - 1 bytes,
// NUL-terminated). Returns 1 when a folder was chosen, 0 when the user cancelled or outPath is
// null or smaller than 260 bytes (then nothing is shown and outPath is not touched). The
// browser opens with startFolder selected (the current folder when it is null or empty; the
// user's home folder for a drive root such as "C:\" on systems without drives); only existing
// folders that are not links can be chosen.
int BrowseForFolder(CWnd* owner, const char* startFolder, char* outPath, unsigned outSize);
