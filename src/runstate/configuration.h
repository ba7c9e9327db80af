// Command line, configuration, derived file names and the debug log: the
// first work of every run. Everything here is set once and then only read,
// except MakeFilesBbs (switched off by the reporter) and the two current list
// names (rebuilt per directory by the lists).
#pragma once
#include <cstdint>
#include <cstdio>

#include "runstate/run_options.h"

enum {
    BBSCALL_CAPACITY = 6,
    BASE_PATH_CAPACITY = 67,
    DRIVE_CAPACITY = 2,
    ROOT_CAPACITY = 70,
    FILE_NAME_SIZE = 80,  // 79 characters and the terminator
    DESCRIPTION_SIZE = 40
};

// Configuration values from KORVANT.CFG.
extern char BBSCALL[BBSCALL_CAPACITY + 1];
extern char BasePath[BASE_PATH_CAPACITY + 1];
extern char Drive1[DRIVE_CAPACITY + 1];
extern char Dir1[ROOT_CAPACITY + 1];
extern char Drive2[DRIVE_CAPACITY + 1];
extern char Dir2[ROOT_CAPACITY + 1];

// BasePath followed by each file name.
extern char Yappfilename[FILE_NAME_SIZE];
extern char Newyfilename[FILE_NAME_SIZE];
extern char Oldyfilename[FILE_NAME_SIZE];
extern char Yapptempname[FILE_NAME_SIZE];
extern char Files_bbs[FILE_NAME_SIZE];
extern char Index_file[FILE_NAME_SIZE];
extern char Index_old[FILE_NAME_SIZE];
extern char Fls_bbs[FILE_NAME_SIZE];
extern char Descript_ion[FILE_NAME_SIZE];
extern char Dsc_ion[FILE_NAME_SIZE];

// Files of the current directory, used by their bare names.
extern const char CONFIG_NAME[];
extern const char LOG_NAME[];
extern const char MARKER_NAME[];
extern const char TOP_TEXT_NAME[];
extern const char BOTTOM_TEXT_NAME[];
extern const char TEMPLATE_NAME[];

// Non-empty parts of Dir1 and Dir2, each at least 1.
extern int16_t Dir1parts;
extern int16_t Dir2parts;

extern char DefaultDirDescription[DESCRIPTION_SIZE];

// Steps 1 to 10 of a run. Returns false when the run must end at once with
// status 0 (more than one argument); every failure ends through ReportError.
bool StartRun(int argc, char **argv);

// Entry 3 or 4 of KORVANT.CFG: two characters (the drive), one skipped,
// then a word of at most 70 (the root); what the line does not supply is
// left as it is.
void TakeRootEntry(const char *line, char *drive, char *dir);

// Reads the four entries of KORVANT.CFG.
void ReadConfiguration();

// The ten names from BasePath.
void BuildFileNames();

// Dir1parts and Dir2parts from Dir1 and Dir2.
void CountRootParts();
