// The Trellan dialler link: completion codes of a call.
#pragma once

// Builds the list of completion codes offered for the current call; how many there are.
int TrellanCodeListBuild();
// The number of offered code i (from 0).
int TrellanOfferedCode(int i);
// The text of a completion code ("Unknown" for a code not on the list).
int TrellanCodeText(int code, char* text);
