// The description an upload carries inside itself: its FILE_ID.DIZ, else
// its DESC.SDI, at the archive's top level, written by its author for the
// boards that carry it (up to ten lines of 45 characters, code page 437).
#pragma once
#include <cstddef>

#include "labeltool/list_descriptions.h"

// The description that the text of a DIZ gives: its first line that is not
// blank, leading and trailing blanks and control characters removed, runs
// of blanks made one blank, cut to 39 characters at the last blank before
// the limit where there is one (else at the limit). The bytes are code page
// 437, unless the whole text is UTF-8 with a character beyond ASCII, which
// is converted as the lines of DESCRIPT.ION are. A Ctrl-Z ends the text, as
// it ends a DOS text file, and a NUL ends a line.
void DescriptionOfDiz(const char *text, size_t length, ListedDescription *description);

// The description inside the archive `dosPath`, for the label `labelPath`:
// true when it gave one that is not empty. An archive that cannot be read
// gives one line on standard error and no description; a file that is no
// archive, or an archive without either member, gives none silently.
bool DescriptionFromArchive(const char *dosPath, const char *labelPath, ListedDescription *description);
