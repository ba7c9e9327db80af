// The writing pass: the sorted labels walked once with a window of two
// records, duplicates dropped, directory descriptions gathered, every change
// of directory found, YAPPLBL.NEW written, and the lists and the index driven.
#pragma once
#include <cstdint>

#include "index/index_entries.h"
#include "order/label_order.h"
#include "runstate/local_date.h"

// Entries 1 to 400; slot 0 is never used.
extern DirDescEntry DirDescTable[DIR_DESC_CAPACITY + 1];
extern int16_t DirDescCursor;
extern int16_t Totdirdesctel;

// Components stored in RightComponents by the last split of a change test.
extern int16_t RightCount;

// The name under which the current file record stands in lists and index.
extern char EntryName[COMPONENT_SIZE];

// File records of the pass that lay under a root and were listed.
extern int32_t FilesListed;

// Per step: where the next record lies.
extern bool CurrentInRoot;
extern bool NextInRoot;
extern int16_t RootDepth;
extern char RootDrive[3];

// The place of the section that the next record begins: RightComponents,
// RightCount, RootDepth, RootDrive and the pass's directory descriptions.
SectionPlace NextSectionPlace();

// Walks the sorted OffsetTable (`count` entries) and writes YAPPLBL.NEW.
void WritingPass();

// 1 when a new directory begins with NextLabel; splits both paths.
int DirectoryChanged();

// 1 when the split paths lie in different directories, from component d on.
int DirectoriesDiffer(int d);

// Adds a directory-description record to DirDescTable.
void StoreDirDesc(const struct LabelRecord *record);

// The debug-log lines on the directory descriptions, after the pass.
void LogDirDescCount();
