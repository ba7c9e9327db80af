// The commands of korvant-labels. Each returns the exit status: 0 when done,
// 1 after a message on standard error; diff and check give 0, 1 or 2 as
// diff(1) does. Records go to standard output as lines of the text form
// (label_text.h); import, drop, diff and check put a word and a tab in front
// of each: "added", "dropped", or "changed" followed by the new record on a
// line that starts with "to".
#pragma once

#include "labeltool/label_store.h"

extern const char MARK_ADDED[];
extern const char MARK_DROPPED[];
extern const char MARK_CHANGED[];
extern const char MARK_CHANGED_TO[];

// Prints the label file `name`; `raw` keeps every byte of every record.
int DumpLabels(const char *name, bool raw);

// Writes the label file `output` from the text `text` ("-" for standard
// input); writes nothing when a line does not fit a record, and names every
// such line with its column and the reason. Into the label file of the board
// of the current directory, or any YAPPLBL.SYS, it writes only under the
// lock a run of that board takes.
int BuildLabels(const char *text, const char *output);

// Prints what tells `newer` from `older`, label by label, paired by path
// (the n-th label of a path in one with the n-th in the other): the dropped
// ones, then the changed ones (description, stamp or size), then the added
// ones, each group in the order of their paths. True when there is any.
bool PrintLabelDifferences(const LabelList &older, const LabelList &newer);

// PrintLabelDifferences of two label files: 0 when they hold the same
// labels, 1 when they differ, 2 when either cannot be read.
int DiffLabels(const char *older, const char *newer);

// Adds a label for every file under the DOS directory `dosDir` of the board
// of the current directory that has none, and one for every directory it
// searches that has none, and prints the labels added and, last, a summary.
// Names that a DOS directory cannot hold get no label and are said.
int ImportLabels(const char *dosDir);

// Removes the labels of the board whose path is `prefix` or lies below it,
// regardless of ASCII case, prints them and, last, their count; `dryRun`
// prints the same and changes nothing.
int DropLabels(const char *prefix, bool dryRun);

// Prints the description of the label of the DOS path `path` (matched
// regardless of ASCII case) when `text` is NULL; else makes `text` (UTF-8 or
// code page 437, at most 39 characters, no control character) its
// description, under the board's lock, and prints the label before and
// after as diff prints a change. 1 after a message for a path without a
// label or a text that cannot be a description.
int DescribeLabel(const char *path, const char *text);

// The existence check of the board's next run, made without writing:
// prints the labels it would drop and those whose size it would change,
// as diff prints them. 0 when none would be dropped, 1 when some would, 2
// when the run would stop or the board cannot be read.
int CheckLabels();
