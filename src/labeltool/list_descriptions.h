// The descriptions that a directory's own lists give its files: DESCRIPT.ION
// ("NAME description", a name with blanks in double quotes) first, then
// FILES.BBS ("NAME [size] [date] description"; lines that start with a blank
// continue or comment and are skipped). Names match regardless of ASCII case.
// A description in UTF-8 is made code page 437 (code_page.h); any other is
// code page 437 already.
#pragma once
#include <cstdint>
#include <vector>

#include "labels/label_file.h"

enum { LISTED_NAME_SIZE = 256 };

struct ListedDescription {
    char name[LISTED_NAME_SIZE];
    char text[LABEL_TEXT_SIZE];  // code page 437, cut to 39 bytes
    bool cut;                    // the list gave more than 39 bytes
    int unheld;                  // UTF-8 characters of `text` written as "?"
    uint32_t firstUnheld;        // the first of them
};

struct DirectoryLists {
    std::vector<ListedDescription> descriptIon;
    std::vector<ListedDescription> filesBbs;
};

// Reads DESCRIPT.ION and FILES.BBS of the DOS directory `dosDir`; a list that
// is missing or cannot be read gives nothing.
void ReadDirectoryLists(const char *dosDir, DirectoryLists *lists);

// The description of the file `name`: the first line that names it in
// DESCRIPT.ION, else in FILES.BBS, with a text that is not empty; NULL when
// neither has one.
const ListedDescription *ListedDescriptionOf(const DirectoryLists *lists, const char *name);
