// Label files and text files read whole, and label files written safely.
// The tool holds a file's records in memory (a run never does): a label file
// of a board is at most a few megabytes.
#pragma once
#include <vector>

#include "labels/label_file.h"

typedef std::vector<LabelRecord> LabelList;

enum LabelFileAbsence { LABELS_MUST_EXIST, LABELS_MAY_BE_MISSING };

// The ending of the name of the new file that a label file is written
// through before it replaces the file itself.
extern const char TEMPORARY_SUFFIX[];

// Every record of the label file `name` (a host path, or a DOS path of the
// board). With LABELS_MAY_BE_MISSING a file that does not exist on a drive
// that does gives no records. False after a message when the file cannot be
// read or its length is no whole number of records.
bool LoadLabelFile(const char *name, LabelFileAbsence absence, LabelList *labels);

// Writes `labels` as the label file `name`: first to a new file of a name of
// its own in the same directory (ending in TEMPORARY_SUFFIX), which reaches
// the disk and is then renamed over `name`, so that `name` is the old file or
// the whole new one at every instant, whatever else writes it at the same
// time. False after a message that names `name`; `name` is then as it was and
// the new file gone.
bool SaveLabelFile(const char *name, const LabelList &labels);

// The bytes of a text file; "-" reads standard input. False after a message.
bool LoadTextFile(const char *name, std::vector<char> *bytes);

// How messages name a text file: "standard input" for "-".
const char *TextFileName(const char *name);
