// The per-directory lists: a hidden FILES.BBS (option F) and a DESCRIPT.ION
// (option D) in every directory under the roots, with the base directory's
// files as the fallback. FILES.BBS trouble only switches those lists off;
// DESCRIPT.ION trouble ends the run.
#pragma once
#include <cstddef>
#include <cstdio>

#include "runstate/local_date.h"

struct LabelRecord;

enum ListKind { LIST_FILES_BBS, LIST_DESCRIPT_ION };

extern FILE *FilesBbsList;
extern FILE *DescriptIonList;

// Creates the first lists in the base directory, for the options that are on.
void OpenLists();

// The lines of one file record under a root, for the options that are on:
// its name and description as they stand on a line (no line breaks).
void WriteListLines(const LabelRecord *record, const char *name, const char *description, const LocalDate *date);

// The same lines as texts, as snprintf makes them (any thread may make
// them), and made lines written as WriteListLines writes its own.
int FilesBbsLineText(char *out, size_t cap, const LabelRecord *record, const char *name, const char *description,
                     const LocalDate *date);
int DescriptIonLineText(char *out, size_t cap, const char *name, const char *description);
void WriteMadeListLines(const char *filesBbs, int filesBbsLength, const char *descriptIon, int descriptIonLength);

// Closes and hides the open list of `kind` and opens the one of the next
// record's directory (RightComponents, RightCount), or the fallback.
void SwitchList(ListKind kind);

// After the pass: the last FILES.BBS closed and hidden, the fallback deleted.
void FinishFilesBbs();

// After FinishFilesBbs: the last DESCRIPT.ION closed (it stays visible); a
// failed close stops the run.
void FinishDescriptIon();

// After the last lists: in every directory under a root whose file labels
// the check pass dropped and none of whose labels is left, the FILES.BBS
// (under F) and the DESCRIPT.ION (under D) are removed.
void RemoveStaleLists();
