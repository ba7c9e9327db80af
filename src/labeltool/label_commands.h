// The five commands of korvant-labels. Each returns the exit status: 0 when
// done, 1 after a message on standard error. Records go to standard output
// as lines of the text form (label_text.h); import, drop and diff put a word
// and a tab in front of each: "added", "dropped", or "changed" followed by
// the new record on a line that starts with "to".
#pragma once

extern const char MARK_ADDED[];
extern const char MARK_DROPPED[];
extern const char MARK_CHANGED[];
extern const char MARK_CHANGED_TO[];

// Prints the label file `name`; `raw` keeps every byte of every record.
int DumpLabels(const char *name, bool raw);

// Writes the label file `output` from the text `text` ("-" for standard
// input); writes nothing when a line does not fit a record, and names every
// such line with its column and the reason. Into the label file of the board
// of the current directory it writes only under the board's lock.
int BuildLabels(const char *text, const char *output);

// Lists what tells the label file `newer` from `older`, label by label,
// paired by path (the n-th label of a path in one with the n-th in the other):
// the dropped ones, then the changed ones (description, stamp or size), then
// the added ones, each group in the order of their paths.
int DiffLabels(const char *older, const char *newer);

// Adds a label for every file under the DOS directory `dosDir` of the board
// of the current directory that has none, and prints the labels added.
int ImportLabels(const char *dosDir);

// Removes the labels of the board whose path starts with `prefix`,
// regardless of ASCII case, and prints them.
int DropLabels(const char *prefix);
